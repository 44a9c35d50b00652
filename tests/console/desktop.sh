#!/usr/bin/env bash
# Starts or stops the desktop the console tests run on: a virtual X display
# (Xvfb), a persistent wineserver and a booted prefix, all sharing that
# display.
#   desktop.sh up|down STATE_DIR WINE64
# WINEPREFIX and WINESERVER come from the environment (set by CTest).
# STATE_DIR keeps the display name (display) and Xvfb's process id (xvfb.pid).
# Cost: about 10 s to boot a fresh prefix, a second or two after that; the
# prefix lives in the build folder (make clean removes it).
set -euo pipefail
action=$1 state=$2 wine=$3
: "${WINEPREFIX:?}" "${WINESERVER:?}"

# Every process started here outlives this script: their standard streams
# are detached so that none of them holds CTest's pipes open.
case $action in
up)
    mkdir -p "$state" "$WINEPREFIX"
    rm -f "$state/display" "$state/xvfb.pid" "$state/displayfd"
    # Xvfb picks a free display and writes its number to the pipe, once it
    # accepts clients; the pipe is read up to the newline before it closes.
    mkfifo "$state/displayfd"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        </dev/null >/dev/null 2>"$state/xvfb.log" 3>"$state/displayfd" &
    xvfb=$!
    echo "$xvfb" >"$state/xvfb.pid"
    number=
    if ! read -r -t 60 number <"$state/displayfd" || [[ -z $number ]]; then
        echo "Xvfb gave no display number within 60 s:" >&2
        cat "$state/xvfb.log" >&2
        exit 1
    fi
    rm -f "$state/displayfd"
    export DISPLAY=:$number
    echo "Xvfb (pid $xvfb) serves display $DISPLAY"

    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    echo "$DISPLAY" >"$state/display"
    echo "Wine prefix $WINEPREFIX booted on $DISPLAY"
    ;;
down)
    if [[ -f $state/display ]]; then
        DISPLAY=$(cat "$state/display")
        export DISPLAY
    fi
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    # -w returns once the server has gone, with every process of the prefix.
    timeout 60 "$WINESERVER" -w </dev/null >/dev/null 2>&1
    echo "wineserver stopped"
    if [[ -f $state/xvfb.pid ]]; then
        xvfb=$(cat "$state/xvfb.pid")
        kill "$xvfb" 2>/dev/null || true
        timeout 30 tail --pid="$xvfb" -f /dev/null
        echo "Xvfb (pid $xvfb) stopped"
    fi
    rm -f "$state/display" "$state/xvfb.pid"
    ;;
*)
    echo "usage: $0 up|down STATE_DIR WINE64" >&2
    exit 2
    ;;
esac
