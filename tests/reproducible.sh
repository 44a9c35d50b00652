#!/usr/bin/env bash
# Builds the shipped executables and the Windows Installer packages from two
# copies of the source in different folders and checks that they are the
# same, byte for byte.
#   reproducible.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
presets=(release linux-aarch64 windows-x86 windows-x64)
outputs=(build/release/greeting build/linux-aarch64/greeting
    build/windows-x86/greeting.exe build/windows-x64/greeting.exe)

work=$(mktemp -d "${TMPDIR:-/tmp}/greeting-repro-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Different names and depths, so any path that leaks into the output shows.
copies=("$work/a/greeting" "$work/second-checkout/some/deeper/folder/src")

copy_source() { # into DIR: the files git knows (or all but build/ outside git)
    mkdir -p "$1"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
            (cd "$source_dir" && xargs -0 cp --parents -t "$1")
    else
        (cd "$source_dir" && find . -path ./build -prune -o -type f -print0 |
            xargs -0 cp --parents -t "$1")
    fi
}

for copy in "${copies[@]}"; do
    copy_source "$copy"
    for preset in "${presets[@]}"; do
        echo "== building $preset in $copy"
        (cd "$copy" &&
            cmake --preset "$preset" -DGREETING_TESTS=OFF >/dev/null &&
            cmake --build --preset "$preset" --target greeting >/dev/null)
    done
done

# The Windows Installer packages, made by cpack after each zip.
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt")
for copy in "${copies[@]}"; do
    for preset in windows-x86 windows-x64; do
        echo "== packing $preset in $copy"
        (cd "$copy" && cpack --preset "$preset" >/dev/null)
    done
done
outputs+=("build/greeting-$version-windows-x86.msi" "build/greeting-$version-windows-x64.msi")

failures=0
for output in "${outputs[@]}"; do
    if cmp "${copies[0]}/$output" "${copies[1]}/$output"; then
        echo "ok: $output is identical ($(sha256sum <"${copies[0]}/$output" | cut -c1-16)...)"
    else
        echo "FAIL: $output differs between the two builds"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
