#!/usr/bin/env bash
# Builds a clean Debian 12 system: mmdebstrap's variant apt (Essential and
# apt) and the PACKAGEs named, as a Debian system has them, from the Debian
# mirror this machine's apt uses, with the mirror's own sources and lists
# taken out (a test that reaches the network names its mirror itself).
# The repository tests add greeting's apt repository to the one with wget;
# the source tests build greeting as README.md says in the one with make
# (`make run`) and in the one with apt alone. Once per machine and set of
# packages, into a cache outside the checkout:
#   ${GREETING_CACHE_DIR:-/var/cache/greeting}/debian-root-HASH/root
# where HASH covers the packages, this script, which defines the root,
# and the cache's library (../lib/cache.sh), so a changed definition
# builds a new root and an unchanged one costs nothing. What the mirror
# served is recorded beside it (packages.list, dpkg-query -W). The tests
# never change it: each works in an overlay of its own. Needs root.
# What it costs and how to clear it: README.md beside this script.
#
#   root.sh [PACKAGE...]          build the root unless it is cached
#   root.sh --path [PACKAGE...]   print where that root lives
#   root.sh --clear               remove every cached root, superseded ones too
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/cache.sh
source "$here/../lib/cache.sh"
option=() packages=()
for argument in "$@"; do
    case $argument in
    --path | --clear) option=("$argument") ;;
    -*)
        echo "usage: $0 [--path|--clear] [PACKAGE...]" >&2
        exit 2
        ;;
    *) packages+=("$argument") ;;
    esac
done
# The same packages in any order are the same root.
mapfile -t packages < <(printf '%s\n' ${packages[@]+"${packages[@]}"} | LC_ALL=C sort -u | sed '/^$/d')
included=$(IFS=, && echo "${packages[*]}")
key=$(cd "$here" && { echo "include: $included" && cat root.sh ../lib/cache.sh; } | sha256sum | cut -c1-16)
label="debian root${included:+ with $included}"
shown_path=root cache_entry debian-root "$key" "$label" root "mmdebstrap, chroot" ${option[@]+"${option[@]}"}
cached=$entry

work=$cached.partial
rm -rf --one-file-system "$work"
mkdir -p "$work"
started=$SECONDS

mirror=$(debian_mirror "$label")
echo "$label: mmdebstrap --variant=apt${included:+ --include=$included} bookworm, from $mirror"
# shellcheck disable=SC2016 # mmdebstrap's hooks expand their own $1
mmdebstrap --mode=root --variant=apt ${included:+"--include=$included"} \
    --customize-hook='rm -f "$1"/etc/apt/sources.list "$1"/etc/apt/sources.list.d/*' \
    --customize-hook='chroot "$1" dpkg-query -W >"$1/../packages.list"' \
    bookworm "$work/root" "$mirror" >"$work/mmdebstrap.log" 2>&1 || {
    tail -n 30 "$work/mmdebstrap.log"
    exit 1
}
echo "$label: $(wc -l <"$work/packages.list") packages (packages.list), apt $(awk '$1 == "apt" { print $2 }' "$work/packages.list")"
touch "$work/ready"
mv "$work" "$cached"
echo "$label: ready in $cached after $((SECONDS - started)) s ($(du -sh --one-file-system "$cached" | cut -f1) on disk)"
