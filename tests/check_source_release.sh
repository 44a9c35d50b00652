#!/usr/bin/env bash
# Checks the source release as someone meets it who has no git: made from
# the checkout (tools/source_release.sh, with the version and release date
# CMake gives), unpacked into a fresh folder, and built there the way
# README.md says; the program built must write what greeting writes and
# exit 0. Also: it holds no git or build files, and the unpacked release's
# own build makes the same archive again (its target source_release), byte
# for byte.
#   check_source_release.sh SOURCE_DIR WORK EXPECTED_STDOUT VERSION EPOCH
# WORK: a scratch folder, replaced.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/lib/checks.sh"
source_dir=$(cd "$1" && pwd)
work=$2 expected=$(realpath "$3") version=$4 epoch=$5
fresh_folder "$work"
work=$(realpath "$work")

archive=$(bash "$source_dir/tools/source_release.sh" "$source_dir" "$work/made" "$version" "$epoch")
name=$(basename "$archive" .tar.gz)
echo "== $archive: $(tar -tzf "$archive" | wc -l) files"

listing=$(tar -tzf "$archive")
strays=$(grep -v "^$name/" <<<"$listing" || true)
if [[ -z $strays ]]; then pass "every file is under $name/"; else fail "outside $name/: $strays"; fi
unwanted=$(grep -E "^$name/(.*/)?(\.git|build|\.ci|__pycache__)(/|$)" <<<"$listing" || true)
if [[ -z $unwanted ]]; then pass "no git, CI or build files"; else fail "it holds: $unwanted"; fi

mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
tree=$work/unpacked/$name

# The build README.md gives for the source release ("Building from the
# source release"), in the unpacked folder. Two jobs: the machine is shared
# with the other tests.
echo "== building in $tree"
export CMAKE_BUILD_PARALLEL_LEVEL=2
if (cd "$tree" && cmake --preset release && cmake --build --preset release) >"$work/build.log" 2>&1; then
    pass "configured and built in the unpacked folder"
    check_greets "the program built from it writes what greeting writes and exits 0" \
        "$expected" "$work" "$tree/build/release/greeting"
    if (cd "$tree" && cmake --build --preset release --target source_release) >"$work/again.log" 2>&1 &&
        cmp -s "$archive" "$tree/build/release/source-release/$name.tar.gz"; then
        pass "the unpacked release makes the same archive, byte for byte"
    else
        tail -n 20 "$work/again.log"
        fail "the unpacked release makes another archive, or none"
    fi
else
    tail -n 30 "$work/build.log"
    fail "the build from the unpacked release failed (its end above)"
fi

finish "$name.tar.gz"
