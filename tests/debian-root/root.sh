#!/usr/bin/env bash
# Builds the clean Debian 12 system the repository tests add greeting's apt
# repository to: mmdebstrap's variant apt (Essential and apt) and wget, as
# on a Debian system, from the Debian mirror this machine's apt uses, with
# the mirror's own sources and lists taken out (the tests reach no network,
# and the release's repository is the only one it knows). Once per machine,
# into a cache outside the checkout:
#   ${GREETING_CACHE_DIR:-/var/cache/greeting}/debian-root-HASH/root
# where HASH covers this script, which defines it, so a changed definition
# builds a new root and an unchanged one costs nothing. What the mirror
# served is recorded beside it (packages.list, dpkg-query -W). The tests
# never change it: each works in an overlay of its own. Needs root.
# What it costs and how to clear it: README.md beside this script.
#
#   root.sh          build the root unless it is cached
#   root.sh --path   print where the root for this definition lives
#   root.sh --clear  remove every cached root, this one and superseded ones
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${GREETING_CACHE_DIR:-/var/cache/greeting}
key=$(sha256sum <"$here/root.sh" | cut -c1-16)
cached=$cache/debian-root-$key

case ${1:-} in
--path)
    echo "$cached/root"
    exit 0
    ;;
--clear)
    if [[ -d $cache ]]; then
        # Under the build's lock, so no build is cleared half-way.
        exec 9>"$cache/debian-root.lock"
        flock 9
        for old in "$cache"/debian-root-*/; do
            [[ -d $old ]] || continue
            echo "debian root: removing ${old%/} ($(du -sh "$old" | cut -f1))"
            rm -rf --one-file-system "$old"
        done
    fi
    echo "debian root: no cached root left in $cache"
    exit 0
    ;;
"") ;;
*)
    echo "usage: $0 [--path|--clear]" >&2
    exit 2
    ;;
esac
if [[ -f $cached/ready ]]; then
    echo "debian root: cached in $cached"
    exit 0
fi
if ((EUID != 0)); then
    echo "debian root: none at $cached, and building it needs root (mmdebstrap, chroot)."
    echo "debian root: build it once with: sudo bash tests/debian-root/root.sh (or run make test as root)"
    exit 1
fi

mkdir -p "$cache"
exec 9>"$cache/debian-root.lock"
echo "debian root: waiting for any other build of it on this machine"
flock 9
if [[ -f $cached/ready ]]; then
    echo "debian root: cached in $cached (built meanwhile)"
    exit 0
fi
work=$cached.partial
rm -rf --one-file-system "$work"
mkdir -p "$work"
started=$SECONDS

# The Debian mirror this machine's apt already uses.
# shellcheck disable=SC2016 # apt expands the $(FIELD)s itself
mirror=$(apt-get indextargets --format '$(ORIGIN) $(CODENAME) $(COMPONENT) $(REPO_URI)' |
    awk '$1 == "Debian" && $2 == "bookworm" && $3 == "main" { print $4; exit }')
if [[ -z $mirror ]]; then
    echo "debian root: apt knows no Debian bookworm mirror (check /etc/apt/sources.list*, run apt-get update)"
    exit 1
fi
echo "debian root: mmdebstrap --variant=apt --include=wget bookworm, from $mirror"
# shellcheck disable=SC2016 # mmdebstrap's hooks expand their own $1
mmdebstrap --mode=root --variant=apt --include=wget \
    --customize-hook='rm -f "$1"/etc/apt/sources.list "$1"/etc/apt/sources.list.d/*' \
    --customize-hook='chroot "$1" dpkg-query -W >"$1/../packages.list"' \
    bookworm "$work/root" "$mirror" >"$work/mmdebstrap.log" 2>&1 || {
    tail -n 30 "$work/mmdebstrap.log"
    exit 1
}
echo "debian root: $(wc -l <"$work/packages.list") packages (packages.list), apt $(awk '$1 == "apt" { print $2 }' "$work/packages.list")"
touch "$work/ready"
mv "$work" "$cached"
echo "debian root: ready in $cached after $((SECONDS - started)) s ($(du -sh --one-file-system "$cached" | cut -f1) on disk)"
