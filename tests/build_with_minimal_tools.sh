#!/usr/bin/env bash
# Builds the release program as someone would who has only a C++ compiler,
# CMake and Ninja (GoogleTest and lld hidden from CMake), in a folder of its
# own, then runs it: the configure step must say what it leaves out and go
# on, and the program must still write its 14 bytes and exit 0.
#   build_with_minimal_tools.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/greeting-minimal-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== configuring the release preset in $work/build without GoogleTest or lld"
# An empty cache entry is taken as already looked for: GoogleTest's header
# and lld are not found.
(cd "$source_dir" &&
    cmake --preset release -B "$work/build" -DGREETING_GTEST_GTEST_H_INCLUDE= \
        -DGREETING_LLD= -DGREETING_TESTS_REQUIRED=OFF) >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL: configure failed with only the minimal tools"; exit 1; }
said() { # what the configure step must have said, as a fixed string
    if ! grep -qF -- "$1" "$work/configure.log"; then
        cat "$work/configure.log"
        echo "FAIL: the configure step did not say: $1"
        exit 1
    fi
    echo "ok: configured, and said: $(grep -oF -- "$1" "$work/configure.log")"
}
said "gtest/gtest.h (Debian package libgtest-dev) not found: the black-box tests are not registered"
said "ld.lld not found (Debian package lld): greeting is linked the default way"

cmake --build "$work/build" --target greeting >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "FAIL: build failed with only the minimal tools"; exit 1; }
# Read whole before it is searched: grep -q ending early must not fail the
# pipe's writer (pipefail) and turn a match into "no match".
comment=$(readelf -p .comment "$work/build/greeting")
if grep -q 'Linker: .*LLD' <<<"$comment"; then
    echo "FAIL: the program was linked by lld, which was hidden"
    exit 1
fi
echo "ok: built $work/build/greeting, linked the default way"

status=0
"$work/build/greeting" </dev/null >"$work/out" || status=$?
printf '\nhello world 0' >"$work/expected"
if [[ $status -ne 0 ]] || ! cmp -s "$work/out" "$work/expected"; then
    echo "FAIL: the program wrote [$(od -An -c "$work/out")] and exited $status"
    exit 1
fi
echo "ok: the program wrote its 14 bytes and exited 0"
