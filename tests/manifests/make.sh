#!/usr/bin/env bash
# Makes what the manifests' tests check: this version's Windows downloads,
# packed by cpack from this checkout's build folders (as the test legs left
# them, or built now); the next version's, made the way a release is
# made (the source release unpacked, a new changelog entry on top, each
# Windows preset configured, built and packed), which Scoop's autoupdate
# must name; then the manifests, written by release/manifests.py as
# `make dist` writes them, with the SHA256SUMS Scoop's checkver reads.
#   make.sh WORK SOURCE_DIR
# WORK (emptied first) gets current/PRESET/ (the downloads), next/ (the
# next version's source, build folders and packages/) and release/ (the
# manifests, the license and release notes they name, SHA256SUMS).
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
work=$1 source_dir=$(cd "$2" && pwd)
fresh_folder "$work"
work=$(realpath "$work")
export CMAKE_BUILD_PARALLEL_LEVEL=2
# What two builds agree on is the unsigned downloads (RELEASING.md).
unset GREETING_AUTHENTICODE_PFX GREETING_AUTHENTICODE_PKCS11_KEY GREETING_SIGNING_KEY

started=$SECONDS
# The presets whose downloads include a zip: the Windows ones.
windows=()
for preset in $(cmake -P "$source_dir/tests/harness/legs.cmake" package); do
    (cd "$source_dir" && { [[ -f build/$preset/CMakeCache.txt ]] ||
        cmake --preset "$preset" >"$work/configure-$preset.log"; }) || {
        fail "configuring $preset (its log: $work/configure-$preset.log)"
        finish "the manifests' downloads"
    }
    if /usr/bin/python3 -c 'import json, sys
sys.exit(not any(d["kind"] == "zip" for d in json.load(open(sys.argv[1]))["downloads"]))' \
        "$source_dir/build/$preset/downloads.json"; then
        windows+=("$preset")
    fi
done
check "there are Windows presets (${windows[*]})" test "${#windows[@]}" -gt 0
for preset in "${windows[@]}"; do
    if (cd "$source_dir" && umask 022 && cmake --build --preset "$preset" &&
        cpack --config "build/$preset/CPackConfig.cmake" -B "$work/current/$preset") \
        >"$work/current-$preset.log" 2>&1; then
        pass "$preset: packed this version's downloads"
    else
        tail -n 30 "$work/current-$preset.log"
        fail "$preset: building or packing this version (the end of its log above)"
    fi
done
echo "== this version's downloads: $((SECONDS - started)) s"

# The next version, as repository/newer.sh makes it for the Linux packages.
started=$SECONDS
read -r version next < <(/usr/bin/python3 -c 'import json, sys
facts = json.load(open(sys.argv[1]))
print(facts["version"], facts["next_version"])' "$source_dir/build/${windows[0]}/downloads.json")
read -r _ epoch _ <"$source_dir/build/${windows[0]}/repository-facts"
mkdir "$work/next"
archive=$(bash "$source_dir/release/source_release.sh" "$source_dir" "$work/next" "$version" "$epoch")
tar -xzf "$archive" -C "$work/next"
tree=$work/next/greeting-$version
changelog=$tree/packaging/debian/changelog
{
    printf 'greeting (%s) unstable; urgency=medium\n\n' "$next"
    printf '  * The next version, made by the manifests tests to update to.\n\n'
    printf ' -- %s  %s\n\n' "$(sed -n 's/^ -- \(.*>\)  .*$/\1/p' "$changelog" | head -n 1)" "$(date -u -R)"
    cat "$changelog"
} >"$changelog.new"
mv "$changelog.new" "$changelog"
mkdir "$work/next/packages"
for preset in "${windows[@]}"; do
    if (cd "$tree" && cmake --preset "$preset" && cmake --build --preset "$preset" &&
        umask 022 && cpack --config "build/$preset/CPackConfig.cmake" -B "$work/next/cpack-$preset") \
        >"$work/next-$preset.log" 2>&1; then
        pass "$preset: configured, built and packed greeting $next"
        cp "$work/next/cpack-$preset/greeting-$next-"* "$work/next/packages/"
    else
        tail -n 30 "$work/next-$preset.log"
        fail "$preset: configuring, building or packing greeting $next (the end of its log above)"
    fi
done
ls -l "$work/next/packages"
echo "== the next version's downloads: $((SECONDS - started)) s"

# The manifests, beside this version's downloads as make dist writes them.
builds=() current=()
for preset in "${windows[@]}"; do
    builds+=("$source_dir/build/$preset")
    current+=("$work/current/$preset")
done
mkdir "$work/release"
if /usr/bin/python3 "$source_dir/release/manifests.py" write "$work/release" --build "${builds[@]}" \
    --files "${current[@]}" --license "$source_dir/LICENSE" \
    --release-notes "$source_dir/packaging/debian/changelog"; then
    pass "the manifests are written"
else
    fail "writing the manifests"
fi
for preset in "${windows[@]}"; do
    (cd "$work/current/$preset" && sha256sum greeting-*.zip greeting-*.msi)
done >"$work/release/SHA256SUMS"
finish "the manifests, and the downloads they describe"
