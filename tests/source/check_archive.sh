#!/usr/bin/env bash
# Checks the source release's archive itself: made from the checkout
# (release/source_release.sh, with the version and release date CMake gives),
# it holds its files under one folder and no git, CI or build files, and
# the release unpacked makes the same archive again (its target
# source_release), byte for byte, without the checkout's git. How a user
# builds from it, and relinks it, is clean_system.sh's.
#   check_archive.sh SOURCE_DIR WORK VERSION EPOCH
# WORK: a scratch folder, replaced.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
source_dir=$(cd "$1" && pwd)
work=$2 version=$3 epoch=$4
fresh_folder "$work"
work=$(realpath "$work")

archive=$(bash "$source_dir/release/source_release.sh" "$source_dir" "$work/made" "$version" "$epoch")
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
echo "== making the archive again in $tree"
if (cd "$tree" && cmake --preset release && cmake --build --preset release --target source_release) \
    >"$work/again.log" 2>&1 && cmp -s "$archive" "$tree/build/release/source-release/$name.tar.gz"; then
    pass "the unpacked release makes the same archive, byte for byte"
else
    tail -n 20 "$work/again.log"
    fail "the unpacked release makes another archive, or none"
fi
finish "$name.tar.gz"
