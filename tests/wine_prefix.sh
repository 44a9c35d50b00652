#!/usr/bin/env bash
# Starts or stops the Wine runtime the Windows tests run under.
#   wine_prefix.sh up|down WINE64
# WINEPREFIX and WINESERVER come from the environment (set by CTest).
set -euo pipefail
action=$1 wine=$2
: "${WINEPREFIX:?}" "${WINESERVER:?}"

# Every Wine process started here outlives this script: their standard
# streams are detached so that none of them holds CTest's pipes open.
# Wine processes (server, loader, helpers) that belong to this prefix.
wine_processes() {
    local proc exe
    for proc in /proc/[0-9]*; do
        exe=$(readlink "$proc/exe" 2>/dev/null) || continue
        [[ $exe == *wine* ]] || continue
        if grep -qsF "WINEPREFIX=$WINEPREFIX" "$proc/environ"; then
            echo -n "${proc#/proc/} "
        fi
    done
}

case $action in
up)
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    echo "Wine runtime ready in $WINEPREFIX"
    ;;
down)
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    # Give the server and its helpers time to go, then insist.
    for _ in $(seq 100); do
        left=$(wine_processes)
        [[ -z $left ]] && break
        sleep 0.1
    done
    if [[ -n $left ]]; then
        echo "Wine processes still running: $left"
        exit 1
    fi
    echo "Wine runtime stopped; no Wine process left"
    ;;
*)
    echo "usage: $0 up|down WINE64" >&2
    exit 2
    ;;
esac
