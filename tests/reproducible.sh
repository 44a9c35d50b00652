#!/usr/bin/env bash
# Builds every shipped platform (the package presets) from two copies of the
# source and checks that the downloads, and the programs in them, are the
# same byte for byte. The second copy differs in everything a build could
# leak: its folder's name and depth, the time zone, the locale, the umask,
# and the time of the build (a day later, through faketime).
#   reproducible.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
presets=$(bash "$source_dir/tools/presets.sh" package)
command -v faketime >/dev/null || {
    echo "FAIL: faketime (Debian package faketime) is needed to build at another time"
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/greeting-repro-XXXXXX")
trap 'rm -rf "$work"' EXIT
copies=("$work/a/greeting" "$work/second-checkout/some/deeper/folder/src")
# How each copy is built: the first as usual, the second elsewhere in the
# world, a day later.
settings=("env TZ=UTC LC_ALL=C.UTF-8"
    "faketime -f +1d env TZ=Pacific/Kiritimati LC_ALL=de_DE.UTF-8")
umasks=(022 077)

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

for i in 0 1; do
    copy=${copies[i]}
    copy_source "$copy"
    for preset in $presets; do
        echo "== $preset in $copy (${settings[i]}, umask ${umasks[i]})"
        # shellcheck disable=SC2086 # the settings are words of a command
        (cd "$copy" && umask "${umasks[i]}" &&
            ${settings[i]} cmake --preset "$preset" -DGREETING_TESTS=OFF >/dev/null &&
            ${settings[i]} cmake --build --preset "$preset" >/dev/null &&
            ${settings[i]} cpack --preset "$preset" -B "$copy/downloads/$preset" >/dev/null) || {
            echo "FAIL: building $preset in $copy failed"
            exit 1
        }
    done
done

failures=0 compared=0
for preset in $presets; do
    first=${copies[0]}/downloads/$preset second=${copies[1]}/downloads/$preset
    # The downloads, and the program each build made (greeting, greeting.exe).
    for file in "$first"/greeting[-_]* "${copies[0]}/build/$preset"/greeting{,.exe}; do
        [[ -f $file ]] || continue
        other=${copies[1]}${file#"${copies[0]}"}
        name=${file#"${copies[0]}/"}
        compared=$((compared + 1))
        if cmp -s "$file" "$other"; then
            echo "ok: $name is identical ($(sha256sum <"$file" | cut -c1-16)...)"
        else
            echo "FAIL: $name differs between the two builds"
            failures=$((failures + 1))
        fi
    done
    if [[ $(ls "$first") != $(ls "$second") ]]; then
        echo "FAIL: $preset made other downloads in the two copies: $(ls "$first") / $(ls "$second")"
        failures=$((failures + 1))
    fi
done
if ((compared == 0)); then
    echo "FAIL: nothing was compared"
    exit 1
fi
exit $((failures > 0))
