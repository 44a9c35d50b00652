#!/usr/bin/env bash
# Builds the x86 guest image the windows-x86 leg runs the 32-bit executable
# in: Debian 12 (debootstrap, minbase) with its kernel, Debian's Wine with
# both loaders, and a virtual display; then, on the image's first boot, a
# 32-bit and a 64-bit (WoW64) Wine prefix. Once per machine, into a cache
# outside the checkout:
#   ${GREETING_CACHE_DIR:-/var/cache/greeting}/x86-guest-HASH
# where HASH covers everything that defines the image (this script and the
# cache's library, the package list, the guest's init and what makes the
# prefixes), so a changed definition builds a new image and an unchanged
# one costs nothing. What the mirror served is recorded beside it
# (packages.list, dpkg-query -W).
# Needs root (debootstrap, apt, chroot) and the Debian mirror apt uses.
# What it costs and how to clear it: README.md beside this script.
#
#   image.sh          build the image unless it is cached
#   image.sh --path   print where the image for this definition lives
#   image.sh --clear  remove every cached image, this one and superseded ones
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/cache.sh
source "$here/../lib/cache.sh"
key=$(cd "$here" && cat image.sh ../lib/cache.sh packages init make-prefixes.sh prefix.sh | sha256sum | cut -c1-16)
cache_entry x86-guest "$key" "x86 guest" image "debootstrap, apt, chroot" "$@"
image=$entry

work=$image.partial
root=$work/root
release_mounts() {
    if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
}
trap release_mounts EXIT
release_mounts
rm -rf --one-file-system "$work"
mkdir -p "$work"
started=$SECONDS

mirror=$(debian_mirror "x86 guest")
echo "x86 guest: building $image from $mirror"

echo "x86 guest: debootstrap (minbase)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 30 "$work/debootstrap.log"
    exit 1
}

echo "x86 guest: kernel and Wine"
mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/packages")
# The kernel's initramfs needs only what mounts the guest's disk.
mkdir -p "$root/etc/initramfs-tools/conf.d"
echo MODULES=list >"$root/etc/initramfs-tools/conf.d/greeting-guest"
printf '%s\n' virtio_pci virtio_blk ext4 >"$root/etc/initramfs-tools/modules"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }
{
    in_root dpkg --add-architecture i386
    in_root apt-get update -qq
    # No fsync per file (--force-unsafe-io): an interrupted build starts
    # again from nothing, so nothing needs to survive a crash half-way.
    in_root apt-get install -y -qq --no-install-recommends \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
        -o Dpkg::Options::=--force-unsafe-io "${packages[@]}"
    in_root apt-get clean
} >"$work/apt.log" 2>&1 || {
    tail -n 30 "$work/apt.log"
    exit 1
}
# What the mirror served under these names: a point release changes Wine
# or the kernel without changing the definition.
in_root dpkg-query -W >"$work/packages.list"
echo "x86 guest: installed $(awk '$1 == "wine64" || $1 ~ /^linux-image-[0-9]/ { printf "%s %s, ", $1, $2 }' \
    "$work/packages.list")$(wc -l <"$work/packages.list") packages in all (packages.list)"
release_mounts
rm -rf "$root"/var/lib/apt/lists/* "$root/usr/sbin/policy-rc.d"
install -m 755 "$here/init" "$root/usr/local/sbin/greeting-guest-init"

cp "$root"/boot/vmlinuz-* "$work/vmlinuz"
cp "$root"/boot/initrd.img-* "$work/initrd.img"
chmod 644 "$work/vmlinuz" "$work/initrd.img"

# Room for the two Wine prefixes (about 1 GB) and a test run's files, on
# top of the packages; the file is sparse, so room not used costs no disk.
size_mb=$(($(du -sm "$root" | cut -f1) + 3072))
echo "x86 guest: ext4 image of $size_mb MB"
mke2fs -q -t ext4 -L greeting-guest -d "$root" "$work/disk.img" "${size_mb}M"
rm -rf --one-file-system "$root"

echo "x86 guest: first boot, to create the Wine prefixes"
host=$work/first-boot
mkdir -p "$host"
cp "$here/make-prefixes.sh" "$host/start.sh"
cp "$here/prefix.sh" "$host/prefix.sh"
setpriv --pdeathsig KILL -- bash "$here/guest.sh" boot "$work" "$host" 1200 || exit 1
cat "$host/console.log"
read -r status <"$host/status"
if [[ $status != 0 ]]; then
    echo "x86 guest: creating the Wine prefixes failed (status $status)"
    exit 1
fi
rm -rf "$host"

touch "$work/ready"
mv "$work" "$image"
echo "x86 guest: image ready in $image after $((SECONDS - started)) s ($(du -sh "$image" | cut -f1) on disk)"
