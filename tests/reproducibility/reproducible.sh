#!/usr/bin/env bash
# Builds every shipped platform (the legs whose row has the package group,
# tests/harness/legs.cmake) twice, and checks that the downloads, and the programs in
# them, are the same byte for byte: once in this checkout's own build
# folders (as the test legs left them, or built now), once from a copy of
# the source that differs in everything a build could leak: its folder's
# name and depth, the time zone, the locale, the umask, and the time of the
# build (a day later, through faketime). Each build must make exactly the
# downloads its downloads.json names, which its package tests check
# (release/downloads.py reads it), and README.md's table of downloads must
# name exactly those and the source release (release/check_download_table.py). The apt and dnf repositories made of
# those packages (release/repositories.sh), and the winget and Scoop
# manifests of the Windows ones (release/manifests.py), are compared the
# same way.
#   reproducible.sh SOURCE_DIR WORK
# WORK: a scratch folder, replaced; removed once every download matched.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
source_dir=$(cd "$1" && pwd)
work=$2
fresh_folder "$work"
work=$(realpath "$work")
presets=$(cmake -P "$source_dir/tests/harness/legs.cmake" package)
command -v faketime >/dev/null || {
    fail "faketime (Debian package faketime) is needed to build at another time"
    finish "reproducibility"
}

# What two builds agree on is the unsigned downloads: a signature holds the
# time it was made (RELEASING.md), so no key reaches cpack here.
unset GREETING_AUTHENTICODE_PFX GREETING_AUTHENTICODE_PKCS11_KEY GREETING_SIGNING_KEY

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

# cpack writes a .deb's three members with the packer's umask (dpkg ignores
# their modes): downloads are packed under umask 022, as make dist does;
# everything before that in the second copy runs under 077.
copy_source "$copy"
for preset in $presets; do
    echo "== $preset in $source_dir/build/$preset"
    (cd "$source_dir" && umask 022 &&
        { [[ -f build/$preset/CMakeCache.txt ]] || cmake --preset "$preset" >/dev/null; } &&
        cmake --build --preset "$preset" >/dev/null &&
        cpack --config "build/$preset/CPackConfig.cmake" -B "$work/first/$preset" >/dev/null) || {
        fail "building or packing $preset in $source_dir"
        finish "reproducibility"
    }
    echo "== $preset in $copy (${elsewhere[*]}, umask 077)"
    (cd "$copy" && umask 077 &&
        "${elsewhere[@]}" cmake --preset "$preset" >/dev/null &&
        "${elsewhere[@]}" cmake --build --preset "$preset" >/dev/null &&
        umask 022 &&
        "${elsewhere[@]}" cpack --config "build/$preset/CPackConfig.cmake" \
            -B "$work/second/$preset" >/dev/null) || {
        fail "building or packing $preset in $copy"
        finish "reproducibility"
    }
done

# What a place packed, by name: the downloads alone, not cpack's own files.
downloads() { (cd "$1" && find . -maxdepth 1 -type f -name 'greeting[-_]*' -printf '%f\n' | sort); }
compared=0
for preset in $presets; do
    # The program each build made (greeting, greeting.exe), and the downloads.
    for program in greeting greeting.exe; do
        if [[ -f $source_dir/build/$preset/$program ]]; then
            compared=$((compared + 1))
            check "build/$preset/$program is identical" \
                cmp -s "$source_dir/build/$preset/$program" "$copy/build/$preset/$program"
        fi
    done
    shipped=$(python3 "$source_dir/release/downloads.py" "$source_dir/build/$preset" | sort) || {
        fail "$preset: its build names no downloads (downloads.json)"
        continue
    }
    check "$preset ships downloads (its downloads.json names some)" test -n "$shipped"
    for place in first second; do
        check "$preset: the $place build made the downloads its package tests check (${shipped//$'\n'/ })" \
            test "$(downloads "$work/$place/$preset")" = "$shipped"
    done
    for name in $shipped; do
        compared=$((compared + 1))
        check "$preset: $name is identical" cmp -s "$work/first/$preset/$name" "$work/second/$preset/$name"
    done
done
check "something was compared ($compared files)" test "$compared" -gt 0

# The package repositories `make dist` writes from those packages
# (release/repositories.sh), each from its own place's packages and release
# facts, the second again elsewhere: under faketime, file times are shown
# as they are (NO_FAKE_STAT), as createrepo_c reads the packages' times,
# which the tool sets from the release's date.
for place in first second; do
    if [[ $place == first ]]; then tree=$source_dir run=(env); else tree=$copy run=(env NO_FAKE_STAT=1 "${elsewhere[@]}"); fi
    mapfile -t packages < <(find "$work/$place" -maxdepth 2 -type f \( -name '*.deb' -o -name '*.rpm' \) | sort)
    read -r url epoch key <"$tree/build/release/repository-facts"
    echo "== the repositories of the $place build's ${#packages[@]} packages (${run[*]})"
    (umask 077 && "${run[@]}" bash "$source_dir/release/repositories.sh" "$work/$place-repositories" "$url" \
        "$epoch" "$work/$place-repositories/$key" "${packages[@]}") || {
        fail "writing the $place build's repositories"
        finish "reproducibility"
    }
done
# same_files WHAT: the first and the second place's WHAT hold the same
# files, each identical; sets `count` to how many.
files() { (cd "$1" && find . -type f | LC_ALL=C sort); }
same_files() {
    check "both builds wrote the same files into their $1" \
        cmp -s <(files "$work/first-$1") <(files "$work/second-$1")
    count=0
    while read -r file; do
        count=$((count + 1))
        check "the $1' $file is identical" cmp -s "$work/first-$1/$file" "$work/second-$1/$file"
    done < <(files "$work/first-$1")
}
same_files repositories
check "the repositories hold files ($count)" test "$count" -gt 0

# The manifests winget and Scoop install the Windows downloads from, as
# `make dist` writes them (release/manifests.py), from each place's
# downloads and build facts, the second again elsewhere.
for place in first second; do
    if [[ $place == first ]]; then tree=$source_dir run=(env); else tree=$copy run=("${elsewhere[@]}"); fi
    builds=() folders=()
    for preset in $presets; do
        builds+=("$tree/build/$preset") folders+=("$work/$place/$preset")
    done
    mkdir -p "$work/$place-manifests"
    echo "== the manifests of the $place build (${run[*]})"
    (umask 077 && "${run[@]}" /usr/bin/python3 "$source_dir/release/manifests.py" write \
        "$work/$place-manifests" --build "${builds[@]}" --files "${folders[@]}" \
        --license "$tree/LICENSE" --release-notes "$tree/packaging/debian/changelog" >/dev/null) || {
        fail "writing the $place build's manifests"
        finish "reproducibility"
    }
done
same_files manifests
check "the manifests are written ($count files)" test "$count" -eq 6

# The release's files, as README.md lists them for users.
(cd "$source_dir" && cmake --build --preset release --target source_release >/dev/null)
source_release=$(cd "$source_dir/build/release/source-release" && echo greeting-*.tar.gz)
version=${source_release#greeting-}
version=${version%.tar.gz}
released=()
for preset in $presets; do
    mapfile -t -O "${#released[@]}" released < <(python3 "$source_dir/release/downloads.py" "$source_dir/build/$preset")
done
check "README.md names exactly the release's files" \
    python3 "$source_dir/release/check_download_table.py" "$source_dir/README.md" "$version" \
    "$source_release" "${released[@]}"
finish "reproducibility" && rm -rf "$work"
