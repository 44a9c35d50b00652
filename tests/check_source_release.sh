#!/usr/bin/env bash
# Checks the source release as someone meets it who has no git: made from
# the checkout (tools/source_release.sh), unpacked into a fresh folder
# outside it, and built there the way README.md says; the program built must
# write its 14 bytes and exit 0. Also: it holds no git or build files, and
# the unpacked release makes the same archive again, byte for byte.
#   check_source_release.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/greeting-source-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

archive=$(bash "$source_dir/tools/source_release.sh" "$source_dir" "$work/made")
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
again=$(bash "$tree/tools/source_release.sh" "$tree" "$work/again")
if cmp -s "$archive" "$again"; then
    pass "the unpacked release makes the same archive, byte for byte"
else
    fail "the unpacked release makes another archive"
fi

# The build README.md gives for the source release ("Building from the
# source release"), in the unpacked folder. Two jobs: the machine is shared
# with the other tests.
echo "== building in $tree"
export CMAKE_BUILD_PARALLEL_LEVEL=2
if (cd "$tree" && cmake --preset release && cmake --build --preset release) >"$work/build.log" 2>&1; then
    pass "configured and built in the unpacked folder"
    status=0
    "$tree/build/release/greeting" </dev/null >"$work/out" 2>"$work/err" || status=$?
    printf '\nhello world 0' >"$work/expected"
    if [[ $status -eq 0 ]] && cmp -s "$work/out" "$work/expected" && [[ ! -s $work/err ]]; then
        pass "the program built from it writes its 14 bytes and exits 0"
    else
        fail "the program wrote [$(od -An -c "$work/out")], [$(cat "$work/err")] on standard error, and exited $status"
    fi
else
    tail -n 30 "$work/build.log"
    fail "the build from the unpacked release failed (its end above)"
fi

if ((failures > 0)); then
    echo "$name.tar.gz: $failures check(s) failed"
    exit 1
fi
echo "$name.tar.gz: all checks passed"
