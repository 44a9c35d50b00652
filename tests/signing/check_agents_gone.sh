#!/usr/bin/env bash
# No gpg-agent, dirmngr, keyboxd or scdaemon that a test started is left
# once the tests ended: none runs with its GnuPG home in BUILD (the build
# folder, where every test keeps its GnuPG homes and its HOME: the signing
# tests' keys, the repository tests' copies and the homes their clients
# make in their systems), nor inside a system rooted there (a chroot). Its
# home is the one its command line gives (--homedir), else its GNUPGHOME,
# else HOME's .gnupg. It stops none: it names them.
#   check_agents_gone.sh BUILD
set -uo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
build=$(realpath "$1")
# in_build PATH: whether PATH is BUILD or in it.
in_build() { [[ $1 == "$build" || $1 == "$build"/* ]]; }
# variable PROCESS NAME: the value of NAME in PROCESS's environment.
variable() { tr '\0' '\n' 2>/dev/null <"$1/environ" | sed -n "s/^$2=//p" | head -n 1; }
left=()
for process in /proc/[0-9]*; do
    # Its program's name and arguments; a process that ends meanwhile is not left.
    mapfile -d '' -t argv 2>/dev/null <"$process/cmdline" || continue
    ((${#argv[@]})) || continue
    case ${argv[0]##*/} in
    gpg-agent | dirmngr | keyboxd | scdaemon) ;;
    *) continue ;;
    esac
    home=''
    for ((i = 1; i < ${#argv[@]}; i++)); do
        case ${argv[i]} in
        --homedir=*) home=${argv[i]#*=} ;;
        --homedir) home=${argv[i + 1]:-} ;;
        esac
    done
    [[ -n $home ]] || home=$(variable "$process" GNUPGHOME)
    [[ -n $home ]] || home=$(variable "$process" HOME)/.gnupg
    root=$(readlink "$process/root" 2>/dev/null) || continue
    [[ $root == / ]] && root=''
    home=$(realpath -m -- "$root/$home")
    if in_build "$home" || in_build "$root/"; then
        left+=("${process#/proc/}: ${argv[*]} (its home: $home)")
    fi
done
check "no gpg daemon with its home in $build runs (${left[*]:-none})" test ${#left[@]} -eq 0
finish "the gpg daemons of the tests in $build"
