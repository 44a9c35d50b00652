#!/usr/bin/env bash
# Runs a leg's tests (COMMAND) with HOME an empty folder, HOME, and fails
# when something was written there. A test whose tools keep files in a home
# (Debian's rpm its database, rpmlint's spelling checker its word lists)
# gives them one of its own, in its scratch folder (lib/checks.sh's
# own_home): no test reads or changes the home of whoever runs the tests.
# HOME is emptied first. It ends with COMMAND's status, or 1.
#   home_untouched.sh HOME COMMAND [ARG...]
set -uo pipefail
home=${1:?usage: $0 HOME COMMAND [ARG...]}
shift
rm -rf -- "$home"
mkdir -p -- "$home"
home=$(realpath -- "$home")
status=0
HOME=$home "$@" || status=$?
mapfile -t left < <(cd "$home" && find . -mindepth 1 | LC_ALL=C sort)
if ((${#left[@]})); then
    echo "FAIL: the tests wrote into the HOME they were given, $home" \
        "(a test keeps its HOME in its own scratch folder: tests/lib/checks.sh, own_home):"
    printf '  %s\n' "${left[@]}"
    exit 1
fi
echo "ok: the tests wrote nothing into the HOME they were given, $home"
exit "$status"
