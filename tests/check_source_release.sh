#!/usr/bin/env bash
# Checks the source release as someone meets it who has no git: made from
# the checkout (release/source_release.sh, with the version and release date
# CMake gives), unpacked into a fresh folder, and built there the way
# README.md says; the program built must write what greeting writes and
# exit 0. Also: it holds no git or build files, and the unpacked release's
# own build makes the same archive again (its target source_release), byte
# for byte. Then the relinking commands the downloads' notices give for the
# C library (THIRD-PARTY-NOTICES, packaging/bundled.py), run as they stand
# against a copy of that library's files in a folder of their own: the
# link must take them from there, and the program must still greet.
#   check_source_release.sh SOURCE_DIR WORK EXPECTED_STDOUT VERSION EPOCH NOTICES FACTS
# WORK: a scratch folder, replaced. FACTS: bundled.json, which names the
# C library's files.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/lib/checks.sh"
source_dir=$(cd "$1" && pwd)
work=$2 expected=$(realpath "$3") version=$4 epoch=$5 notices=$6 facts=$7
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

# The relinking commands: the notices' indented lines that start with tar,
# cd or cmake, with DIR standing for the folder of the changed library.
changed=$work/changed-c-library
mkdir -p "$changed" "$work/relink"
mapfile -t changed_files < <(/usr/bin/python3 -c '
import json, sys
for work in json.load(open(sys.argv[1]))["works"]:
    if work["source_with_program"]:
        print("\n".join(f for carrier in work["carriers"] for f in carrier["files"]))' "$facts")
mapfile -t commands < <(sed -n 's/^    \(\(tar\|cd\|cmake\) .*\)$/\1/p' "$notices")
echo "== relinking against a copy of ${changed_files[*]##*/} in $changed: ${#commands[@]} commands"
printf '   %s\n' "${commands[@]}"
if ((${#changed_files[@]} == 0 || ${#commands[@]} == 0)); then
    fail "the notices give relinking commands, and the facts the C library's files"
else
    cp "${changed_files[@]}" "$changed/"
    cp "$archive" "$work/relink/"
    script=$(printf '%s\n' "${commands[@]}")
    if (cd "$work/relink" && bash -euo pipefail -c "${script//DIR/$changed}") >"$work/relink.log" 2>&1; then
        relinked=$work/relink/$name/build/release
        pass "the notices' relinking commands build the program"
        for file in "${changed_files[@]}"; do
            if grep -qF "$changed/${file##*/}" "$relinked/greeting.map"; then
                pass "the relinked program took ${file##*/} from $changed"
            else
                fail "the relinked program took ${file##*/} elsewhere (its map: $relinked/greeting.map)"
            fi
        done
        check_greets "the relinked program writes what greeting writes and exits 0" \
            "$expected" "$work" "$relinked/greeting"
    else
        tail -n 30 "$work/relink.log"
        fail "the notices' relinking commands failed (the end of their output above)"
    fi
fi

finish "$name.tar.gz"
