#!/usr/bin/env bash
# Writes the release's package repositories into OUT, from the PACKAGEs
# (.deb and .rpm files) and nothing else:
#   apt/               an apt repository: pool/main/g/greeting/*.deb, and
#                      dists/stable/ with main/binary-ARCH/Packages (also
#                      .gz and .xz) for each architecture of the .debs, and
#                      Release, dated from EPOCH
#   rpm/               a dnf/zypper repository: packages/*.rpm and repodata/
#                      (createrepo_c, its revision and times from EPOCH)
#   greeting.sources   what an apt user puts in /etc/apt/sources.list.d/
#   greeting.repo      what a dnf user puts in /etc/yum.repos.d/ (zypper:
#                      /etc/zypp/repos.d/)
# URL is where the release is published: the repositories are URL/apt and
# URL/rpm, the release key URL/NAME.asc and URL/NAME.gpg, where KEY is the
# key's path without .asc or .gpg (release/sign.sh writes both). With
# GREETING_SIGNING_KEY (a fingerprint, in gpg's keyring; GNUPGHOME is
# honoured), Release is signed as InRelease and Release.gpg, and repomd.xml
# as repomd.xml.asc, each then checked with gpgv and KEY.gpg alone; without
# it, nothing is signed, and a line says so. The same packages, URL and
# EPOCH give the same unsigned bytes anywhere.
#   repositories.sh OUT URL EPOCH KEY PACKAGE...
set -euo pipefail
usage="usage: $0 OUT URL EPOCH KEY PACKAGE..."
out=${1:?$usage} url=${2:?$usage} epoch=${3:?$usage} key=${4:?$usage}
shift 4
(($# > 0)) || { echo "$usage" >&2 && exit 2; }
# What a user's apt is told: the suite, its one component, and where the
# keyring goes (README.md's commands put it there).
suite=stable
component=main
keyring=/etc/apt/keyrings/greeting.gpg

mkdir -p "$out"
out=$(realpath "$out") key=$(realpath -m -- "$key")
rm -rf "$out/apt" "$out/rpm" "$out/greeting.sources" "$out/greeting.repo"
debs=() rpms=()
for package in "$@"; do
    case $package in
    *.deb) debs+=("$(realpath "$package")") ;;
    *.rpm) rpms+=("$(realpath "$package")") ;;
    *) echo "$package is neither a .deb nor an .rpm" >&2 && exit 2 ;;
    esac
done
((${#debs[@]} > 0 && ${#rpms[@]} > 0)) || {
    echo "the repositories need .debs and .rpms; given: $*" >&2
    exit 2
}
# Every file of the repositories is dated from the release, and sorted by
# name wherever a tool would take the folder's order.
export LC_ALL=C TZ=UTC0 SOURCE_DATE_EPOCH=$epoch
date_rfc=$(date -u -d "@$epoch" '+%a, %d %b %Y %H:%M:%S UTC')

echo "apt: $out/apt, suite $suite, component $component"
pool=pool/$component/g/greeting
mkdir -p "$out/apt/$pool"
cp "${debs[@]}" "$out/apt/$pool/"
cd "$out/apt"
mapfile -t pooled < <(find "$pool" -name '*.deb' | sort)
mapfile -t architectures < <(for deb in "${pooled[@]}"; do dpkg-deb -f "$deb" Architecture; done | sort -u)
for arch in "${architectures[@]}"; do
    index=dists/$suite/$component/binary-$arch
    mkdir -p "$index"
    # One .deb at a time, in the sorted order: apt-ftparchive would walk a
    # folder in the order the file system gives.
    for deb in "${pooled[@]}"; do
        apt-ftparchive --arch "$arch" packages "$deb"
    done >"$index/Packages"
    gzip -9nk "$index/Packages"
    xz -9k "$index/Packages"
done
apt-ftparchive \
    -o APT::FTPArchive::Release::Origin=greeting -o APT::FTPArchive::Release::Label=greeting \
    -o APT::FTPArchive::Release::Suite="$suite" -o APT::FTPArchive::Release::Codename="$suite" \
    -o APT::FTPArchive::Release::Components="$component" \
    -o APT::FTPArchive::Release::Architectures="${architectures[*]}" \
    -o APT::FTPArchive::Release::Date="$date_rfc" \
    -o APT::FTPArchive::Release::Description="greeting's releases" \
    -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false \
    release "dists/$suite" >"$out/Release.part"
mv "$out/Release.part" "dists/$suite/Release"

echo "rpm: $out/rpm"
mkdir -p "$out/rpm/packages"
cp "${rpms[@]}" "$out/rpm/packages/"
# createrepo_c writes each package's file time into its index.
touch -d "@$epoch" "$out"/rpm/packages/*.rpm
# No sqlite databases (not reproducible; dnf and zypper read the XML).
createrepo_c --quiet --no-database --revision "$epoch" --set-timestamp-to-revision \
    --general-compress-type=gz "$out/rpm" >/dev/null

key_name=$(basename "$key")
cat >"$out/greeting.sources" <<EOF
Types: deb
URIs: $url/apt
Suites: $suite
Components: $component
Signed-By: $keyring
EOF
cat >"$out/greeting.repo" <<EOF
[greeting]
name=greeting
type=rpm-md
baseurl=$url/rpm
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=$url/$key_name.asc
EOF
# Readable by all, whatever the umask: apt fetches as its user _apt.
chmod -R go+rX "$out/apt" "$out/rpm" "$out/greeting.sources" "$out/greeting.repo"

if [[ -z ${GREETING_SIGNING_KEY:-} ]]; then
    echo "unsigned: the apt and dnf repositories have no OpenPGP signature" \
        "(GREETING_SIGNING_KEY names no key)"
    exit 0
fi
release=$out/apt/dists/$suite/Release
repomd=$out/rpm/repodata/repomd.xml
gpg=(gpg --batch --yes --local-user "$GREETING_SIGNING_KEY")
"${gpg[@]}" --clearsign --output "${release%/*}/InRelease" -- "$release"
"${gpg[@]}" --armor --detach-sign --output "$release.gpg" -- "$release"
"${gpg[@]}" --armor --detach-sign --output "$repomd.asc" -- "$repomd"
chmod go+r "${release%/*}/InRelease" "$release.gpg" "$repomd.asc"
# As apt and dnf check them: with the release key alone.
echo "checking: gpgv --keyring $key.gpg, on InRelease, Release.gpg and repomd.xml.asc"
gpgv --keyring "$key.gpg" -- "${release%/*}/InRelease"
gpgv --keyring "$key.gpg" -- "$release.gpg" "$release"
gpgv --keyring "$key.gpg" -- "$repomd.asc" "$repomd"
echo "signed: InRelease, Release.gpg and repomd.xml.asc, by $GREETING_SIGNING_KEY"
