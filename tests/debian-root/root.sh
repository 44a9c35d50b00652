#!/usr/bin/env bash
# Builds the clean Debian 12 system the repository tests add greeting's apt
# repository to: mmdebstrap's variant apt (Essential and apt) and wget, as
# on a Debian system, from the Debian mirror this machine's apt uses, with
# the mirror's own sources and lists taken out (the tests reach no network,
# and the release's repository is the only one it knows). Once per machine,
# into a cache outside the checkout:
#   ${GREETING_CACHE_DIR:-/var/cache/greeting}/debian-root-HASH/root
# where HASH covers this script, which defines it, and the cache's library
# (../lib/cache.sh), so a changed definition builds a new root and an
# unchanged one costs nothing. What the mirror
# served is recorded beside it (packages.list, dpkg-query -W). The tests
# never change it: each works in an overlay of its own. Needs root.
# What it costs and how to clear it: README.md beside this script.
#
#   root.sh          build the root unless it is cached
#   root.sh --path   print where the root for this definition lives
#   root.sh --clear  remove every cached root, this one and superseded ones
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/cache.sh
source "$here/../lib/cache.sh"
key=$(cd "$here" && cat root.sh ../lib/cache.sh | sha256sum | cut -c1-16)
shown_path=root cache_entry debian-root "$key" "debian root" root "mmdebstrap, chroot" "$@"
cached=$entry

work=$cached.partial
rm -rf --one-file-system "$work"
mkdir -p "$work"
started=$SECONDS

mirror=$(debian_mirror "debian root")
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
