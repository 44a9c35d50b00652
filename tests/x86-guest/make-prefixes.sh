#!/usr/bin/env bash
# Runs once in the guest while its image is built, as the start.sh of its
# first boot: creates the two Wine prefixes every test run then starts from
# (the host cannot run 32-bit Wine itself), and shows that each is what it
# claims to be.
#   /root/prefix-win32  a 32-bit prefix, as on 32-bit Windows
#   /root/prefix-wow64  a 64-bit prefix, where the 32-bit loader runs the
#                       program through WoW64, as on 64-bit Windows
set -u
# shellcheck source=tests/x86-guest/prefix.sh
source /mnt/host/prefix.sh

make_prefix() { # NAME WINEARCH
    use_prefix "$1" && export WINEARCH=$2 &&
        "$prefix_wine" wineboot -i </dev/null && "$WINESERVER" -w
}

# Both at once: under emulation each wineboot takes minutes, much of them
# waiting on wineserver and the disk, and the guest's processor takes
# turns between the two.
started=$SECONDS
make_prefix win32 win32 >/tmp/prefix-win32.log 2>&1 &
win32=$!
make_prefix wow64 win64 >/tmp/prefix-wow64.log 2>&1 &
wow64=$!
status=0
wait "$win32" || { status=1; echo "prefix: the 32-bit prefix failed:"; tail -n 20 /tmp/prefix-win32.log; }
wait "$wow64" || { status=1; echo "prefix: the 64-bit prefix failed:"; tail -n 20 /tmp/prefix-wow64.log; }
echo "prefix: both prefixes made in $((SECONDS - started)) s"
((status == 0)) || exit 1

# The 32-bit loader must start a program in each, or the image is of no use.
for name in win32 wow64; do
    use_prefix "$name" && show_prefix || status=1
    "$WINESERVER" -w
done
du -sh /root/prefix-win32 /root/prefix-wow64
exit "$status"
