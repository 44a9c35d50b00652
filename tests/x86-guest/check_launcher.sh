#!/usr/bin/env bash
# Holds the guest's launcher (guest.sh run) to what every test relies on:
# a command's output, errors and status come back as they are, its words
# reach it as they were given, and a command whose launcher is killed (as
# CTest kills a test past its timeout) is gone from the guest.
#   check_launcher.sh STATE   (the state folder of a guest that is up)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
state=$1
run() { bash "$here/guest.sh" run "$state" "$@"; }

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
out=$(run sh -c 'echo out; echo err >&2; exit 7' 2>"$errors")
status=$?
err=$(cat "$errors")
check "a command's standard output comes back (got '$out')" test "$out" = out
check "its standard error comes back apart (got '$err')" test "$err" = err
check "its exit status comes back (got $status)" test "$status" = 7

# shellcheck disable=SC2016 # the guest's shell must not expand it either
words=('a b' '$HOME' "it's" ';ls' '*' '')
got=$(run printf '[%s]\n' "${words[@]}")
wanted=$(printf '[%s]\n' "${words[@]}")
check "each word reaches the command as it was given (got: ${got//$'\n'/ })" test "$got" = "$wanted"

# A command whose launcher is killed goes, with what it started. The marker
# names this run's command alone.
# pgrep's status: 0, it runs; 1, it does not; anything else, the launcher
# failed, which proves neither.
marker="sleep 3$$"
looked() {
    run pgrep -f "^$marker\$" >/dev/null
    echo $?
}
# The launcher itself (the ssh it becomes), not a subshell around it; its
# streams are not this test's, which a command left running would hold.
bash "$here/guest.sh" run "$state" sh -c "$marker" >/dev/null 2>&1 &
launcher=$!
seen=
for _ in $(seq 120); do
    if [[ $(looked) == 0 ]]; then
        seen=yes
        break
    fi
    sleep 0.5
done
check "a command runs in the guest until its launcher ends" test -n "$seen"
kill -KILL "$launcher"
wait "$launcher" 2>/dev/null
gone=
for _ in $(seq 120); do
    if [[ $(looked) == 1 ]]; then
        gone=yes
        break
    fi
    sleep 0.5
done
check "once its launcher is killed, the command and what it started are gone from the guest" \
    test -n "$gone"
finish "the guest's launcher"
