#!/usr/bin/env bash
# Builds every shipped platform (the package presets) twice, and checks
# that the downloads, and the programs in them, are the same byte for byte:
# once in this checkout's own build folders (as the test legs left them, or
# built now), once from a copy of the source that differs in everything a
# build could leak: its folder's name and depth, the time zone, the locale,
# the umask, and the time of the build (a day later, through faketime).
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
copy=$work/second-checkout/some/deeper/folder/src
elsewhere=(faketime -f +1d env TZ=Pacific/Kiritimati LC_ALL=de_DE.UTF-8)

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

copy_source "$copy"
for preset in $presets; do
    echo "== $preset in $source_dir/build/$preset"
    (cd "$source_dir" && umask 022 &&
        { [[ -f build/$preset/CMakeCache.txt ]] || cmake --preset "$preset" >/dev/null; } &&
        cmake --build --preset "$preset" >/dev/null &&
        cpack --preset "$preset" -B "$work/first/$preset" >/dev/null) || {
        echo "FAIL: building or packing $preset in $source_dir failed"
        exit 1
    }
    # cpack writes a .deb's three members with the packer's umask (dpkg
    # ignores their modes): downloads are packed under umask 022, as
    # make dist does; everything before that runs under 077.
    echo "== $preset in $copy (${elsewhere[*]}, umask 077)"
    (cd "$copy" && umask 077 &&
        "${elsewhere[@]}" cmake --preset "$preset" -DGREETING_TESTS=OFF >/dev/null &&
        "${elsewhere[@]}" cmake --build --preset "$preset" >/dev/null &&
        umask 022 &&
        "${elsewhere[@]}" cpack --preset "$preset" -B "$work/second/$preset" >/dev/null) || {
        echo "FAIL: building $preset in $copy failed"
        exit 1
    }
done

failures=0 compared=0
same() { # FIRST SECOND NAME
    compared=$((compared + 1))
    if cmp -s "$1" "$2"; then
        echo "ok: $3 is identical ($(sha256sum <"$1" | cut -c1-16)...)"
    else
        echo "FAIL: $3 differs between the two builds"
        failures=$((failures + 1))
    fi
}
for preset in $presets; do
    # The program each build made (greeting, greeting.exe), and the downloads.
    for program in greeting greeting.exe; do
        if [[ -f $source_dir/build/$preset/$program ]]; then
            same "$source_dir/build/$preset/$program" "$copy/build/$preset/$program" \
                "build/$preset/$program"
        fi
    done
    for file in "$work/first/$preset"/greeting[-_]*; do
        [[ -f $file ]] && same "$file" "$work/second/$preset/${file##*/}" "$preset: ${file##*/}"
    done
    if [[ $(ls "$work/first/$preset") != $(ls "$work/second/$preset") ]]; then
        echo "FAIL: $preset made other downloads in the two places:" \
            "$(ls "$work/first/$preset") / $(ls "$work/second/$preset")"
        failures=$((failures + 1))
    fi
done
if ((compared == 0)); then
    echo "FAIL: nothing was compared"
    exit 1
fi
echo "$compared files compared, $failures different"
exit $((failures > 0))
