#!/usr/bin/env bash
# Makes the next version of greeting the way a release is made, for the
# repository tests to publish as an upgrade: the source release
# (release/source_release.sh) unpacked into WORK (emptied first), a new
# changelog entry on top (version NEXT, dated now: the changelog is where
# the version and the release date are written), then configured,
# built and packed by cpack as the .deb and the .rpm, the RPM signed by the
# named throwaway key of KEYS (signing/make_keys.sh), as `make dist` signs
# it. Leaves in WORK/packages the two packages and repository-facts (the
# base URL and release date that build has).
#   newer.sh WORK SOURCE_DIR VERSION EPOCH KEYS NEXT
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
# shellcheck source=tests/signing/signing.sh
source "$here/../signing/signing.sh"
work=$1 source_dir=$(cd "$2" && pwd) version=$3 epoch=$4 keys=$(realpath "$5") next=$6
fresh_folder "$work"
work=$(realpath "$work")
own_home "$work/home"
own_gnupg "$keys" "$work/gnupg"

archive=$(bash "$source_dir/release/source_release.sh" "$source_dir" "$work" "$version" "$epoch")
tar -xzf "$archive" -C "$work"
tree=$work/greeting-$version
changelog=$tree/packaging/debian/changelog
{
    printf 'greeting (%s) unstable; urgency=medium\n\n' "$next"
    printf '  * The next version, made by the repository tests to upgrade to.\n\n'
    printf ' -- %s  %s\n\n' "$(sed -n 's/^ -- \(.*>\)  .*$/\1/p' "$changelog" | head -n 1)" "$(date -u -R)"
    cat "$changelog"
} >"$changelog.new"
mv "$changelog.new" "$changelog"
echo "== greeting $next, in $tree"
head -n 5 "$changelog"

export CMAKE_BUILD_PARALLEL_LEVEL=2
export GREETING_SIGNING_KEY
GREETING_SIGNING_KEY=$(cat "$keys/fingerprint")
if (cd "$tree" && cmake --preset release && cmake --build --preset release &&
    umask 022 && cpack --config build/release/CPackConfig.cmake -G 'DEB;RPM' -B "$work/cpack") \
    >"$work/build.log" 2>&1; then
    pass "configured, built and packed greeting $next"
else
    tail -n 30 "$work/build.log"
    fail "configuring, building or packing greeting $next failed (the end of its log above)"
    finish "greeting $next"
fi
mkdir "$work/packages"
cp "$work/cpack/greeting_${next}_"*.deb "$work/cpack/greeting-$next-"*.rpm \
    "$tree/build/release/repository-facts" "$work/packages/"
ls -l "$work/packages"
deb=$(echo "$work"/packages/*.deb) rpm=$(echo "$work"/packages/*.rpm)
check "the .deb is version $next" test "$(dpkg-deb -f "$deb" Version)" == "$next"
check "the .rpm is version $next" test "$(rpm -qp --nosignature --qf '%{VERSION}' "$rpm")" == "$next"
signatures=$(rpm -qp --nosignature --qf '%{RSAHEADER:pgpsig} %{DSAHEADER:pgpsig}' "$rpm" 2>/dev/null)
check "the .rpm is signed ($signatures)" grep -q 'Key ID' <<<"$signatures"
finish "greeting $next in $work/packages"
