#!/usr/bin/env bash
# Writes a release into build/ (`make dist`): every download of every leg
# that makes downloads (cmake -P tests/harness/legs.cmake package), each checked by
# its leg's package tests, then the source release, SHA256SUMS, its
# signature and the release key, the manifests winget and Scoop install
# the Windows downloads from, and the apt and dnf repositories with the
# files users drop in (greeting.sources, greeting.repo). RELEASING.md says
# how to sign a release and what each step does.
#
# Each preset's build says which downloads it makes (downloads.json,
# written by cmake/Packaging.cmake); the package tests make them in the
# build's packages/ folder and check them, and exactly those are copied.
# Packed under umask 022: cpack writes a .deb's members with the packer's
# umask. Any failing step stops the release; each kind of signature not
# made is said in one line, and so are Authenticode signatures without a
# time-stamp.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build

rm -f "$out"/greeting-*.* "$out"/greeting_*.* "$out/SHA256SUMS" "$out/SHA256SUMS.asc" \
    "$out/dist-files" "$out/greeting.sources" "$out/greeting.repo" "$out/greeting.json" \
    "$out/LICENSE" "$out/changelog"
rm -rf "$out/apt" "$out/rpm" "$out/winget"
mkdir -p "$out"

if [[ -z ${GREETING_AUTHENTICODE_PFX:-}${GREETING_AUTHENTICODE_PKCS11_KEY:-} ]]; then
    echo "unsigned: the Windows program and .msi have no Authenticode signature" \
        "(neither GREETING_AUTHENTICODE_PFX nor GREETING_AUTHENTICODE_PKCS11_KEY names a key)"
elif [[ -z ${GREETING_AUTHENTICODE_TIMESTAMP_URL:-} ]]; then
    echo "not time-stamped: the Authenticode signatures will stop verifying when the" \
        "certificate expires (GREETING_AUTHENTICODE_TIMESTAMP_URL names no server)"
fi
[[ -n ${GREETING_SIGNING_KEY:-} ]] ||
    echo "unsigned: the RPMs have no OpenPGP signature (GREETING_SIGNING_KEY names no key)"

umask 022
# The list first: a failing command in a for loop's list would go unseen.
presets=$(cmake -P tests/harness/legs.cmake package)
for preset in $presets; do
    echo "== downloads: $preset"
    cmake --preset "$preset" -DGREETING_DEVELOPER_MODE=ON -DGREETING_TESTS_REQUIRED=ON >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -L package
    names=$(python3 release/downloads.py "build/$preset")
    for name in $names; do
        cp "build/$preset/packages/$name" "$out/"
        echo "$name" >>"$out/dist-files"
    done
done

cmake --build --preset release --target source_release
ctest --preset release -R '^source\.archive$'
source_release=$(cd build/release/source-release && echo greeting-*.tar.gz)
cp "build/release/source-release/$source_release" "$out/"
echo "$source_release" >>"$out/dist-files"
read -r url epoch key_name <build/release/repository-facts
version=${source_release#greeting-}
version=${version%.tar.gz}

mapfile -t files <"$out/dist-files"
(cd "$out" && python3 ../release/check_download_table.py ../README.md "$version" "${files[@]}")

# The manifests winget and Scoop install the Windows downloads from, with
# the license and the release notes they name (release/manifests.py), in
# SHA256SUMS too. Debian's python3 has python3-yaml and python3-jsonschema.
builds=()
for preset in $presets; do builds+=("build/$preset"); done
/usr/bin/python3 release/manifests.py write "$out" --build "${builds[@]}" --files "$out" \
    --license LICENSE --release-notes packaging/debian/changelog
manifests=(greeting.json LICENSE changelog)
mapfile -t -O "${#manifests[@]}" manifests < <(cd "$out" && find winget -type f | LC_ALL=C sort)

(cd "$out" && sha256sum "${files[@]}" "${manifests[@]}" >SHA256SUMS && sha256sum -c SHA256SUMS)
signed=()
[[ -n ${GREETING_AUTHENTICODE_PFX:-}${GREETING_AUTHENTICODE_PKCS11_KEY:-} ]] && signed=(--signed)
/usr/bin/python3 release/manifests.py check "$out" --build "${builds[@]}" --files "$out" \
    --sums "$out/SHA256SUMS" --readme README.md "${signed[@]}"
/usr/bin/python3 release/manifests.py validate "$out"
bash release/sign.sh "$out/SHA256SUMS" "$out/$key_name"
packages=()
for file in "${files[@]}"; do
    [[ $file == *.deb || $file == *.rpm ]] && packages+=("$out/$file")
done
bash release/repositories.sh "$out" "$url" "$epoch" "$out/$key_name" "${packages[@]}"

cd "$out"
mapfile -t signatures < <(ls SHA256SUMS.asc "$key_name".* 2>/dev/null)
ls -l "${files[@]}" "${manifests[@]}" SHA256SUMS "${signatures[@]}" greeting.sources greeting.repo
find apt rpm -type f | sort
