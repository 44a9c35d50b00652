#!/usr/bin/env bash
# Builds the release program as someone would who has only a C++ compiler,
# CMake and Ninja (GoogleTest hidden from CMake), in a folder of its own,
# then runs it: the configure step must say the tests are not built, and
# the program must still write its 14 bytes and exit 0.
#   build_without_gtest.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/greeting-nogtest-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== configuring the release preset in $work/build without GoogleTest"
(cd "$source_dir" &&
    cmake --preset release -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL: configure failed without GoogleTest"; exit 1; }
if ! grep -q 'the black-box tests are not built' "$work/configure.log"; then
    cat "$work/configure.log"
    echo "FAIL: the configure step did not say the tests are not built"
    exit 1
fi
echo "ok: configured, and said: $(grep -o 'GoogleTest not found.*' "$work/configure.log")"

cmake --build "$work/build" --target greeting >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "FAIL: build failed without GoogleTest"; exit 1; }
echo "ok: built $work/build/greeting"

status=0
"$work/build/greeting" </dev/null >"$work/out" || status=$?
printf '\nhello world 0' >"$work/expected"
if [[ $status -ne 0 ]] || ! cmp -s "$work/out" "$work/expected"; then
    echo "FAIL: the program wrote [$(od -An -c "$work/out")] and exited $status"
    exit 1
fi
echo "ok: the program wrote its 14 bytes and exited 0"
