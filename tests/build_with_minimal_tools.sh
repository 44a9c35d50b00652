#!/usr/bin/env bash
# Builds the release program with lld hidden from CMake, in a folder of its
# own, then runs it: the configure step must say that it links the default
# way and go on, and the program must still write what greeting writes and
# exit 0.
#   build_with_minimal_tools.sh SOURCE_DIR WORK EXPECTED_STDOUT
# WORK: a scratch folder, replaced.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/lib/checks.sh"
source_dir=$(cd "$1" && pwd)
work=$2 expected=$(realpath "$3")
fresh_folder "$work"
work=$(realpath "$work")

echo "== configuring the release preset in $work/build without lld"
# An empty cache entry is taken as already looked for: lld is not found.
(cd "$source_dir" && cmake --preset release -B "$work/build" -DGREETING_LLD=) \
    >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure failed without lld"; finish "$work"; }
said() { # what the configure step must have said, as a fixed string
    if grep -qF -- "$1" "$work/configure.log"; then
        pass "configured, and said: $1"
    else
        fail "the configure step did not say: $1"
    fi
}
said "ld.lld not found (Debian package lld): greeting is linked the default way"
((failures == 0)) || cat "$work/configure.log"

cmake --build "$work/build" --target greeting >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "build failed without lld"; finish "$work"; }
# Read whole before it is searched: grep -q ending early must not fail the
# pipe's writer (pipefail) and turn a match into "no match".
comment=$(readelf -p .comment "$work/build/greeting")
if grep -q 'Linker: .*LLD' <<<"$comment"; then
    fail "the program was linked by lld, which was hidden"
else
    pass "built $work/build/greeting, linked the default way"
fi
check_greets "the program writes what greeting writes and exits 0" \
    "$expected" "$work" "$work/build/greeting"
finish "the build without lld"
