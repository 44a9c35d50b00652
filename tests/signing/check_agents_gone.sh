#!/usr/bin/env bash
# No gpg-agent, dirmngr, keyboxd or scdaemon that a signing test started is
# left once the tests ended: none runs with a GNUPGHOME in WORK (the
# signing tests' folder), by its environment or its command line. It stops
# none: it names them.
#   check_agents_gone.sh WORK
set -uo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
work=$(realpath "$1")
left=()
for process in /proc/[0-9]*; do
    # Its program's name; a process that ends meanwhile is not left.
    IFS= read -r -d '' program 2>/dev/null <"$process/cmdline" || continue
    case ${program##*/} in
    gpg-agent | dirmngr | keyboxd | scdaemon) ;;
    *) continue ;;
    esac
    command=$(tr '\0' ' ' 2>/dev/null <"$process/cmdline") || continue
    if [[ $command == *" $work/"* ]] || grep -qzF "GNUPGHOME=$work/" "$process/environ" 2>/dev/null; then
        left+=("${process#/proc/}: $command")
    fi
done
check "no gpg daemon of the signing tests runs (${left[*]:-none})" test ${#left[@]} -eq 0
finish "the daemons of the signing tests in $work"
