#!/usr/bin/env bash
# Runs once in the guest while its image is built: creates the Wine prefix
# every test run then starts from (the host cannot run 32-bit Wine itself).
set -eu
# A 32-bit prefix, as on 32-bit Windows: half the DLLs of a 64-bit one, so
# half the time to make under emulation and half the disk.
export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
echo "prefix: wineboot in $WINEPREFIX"
/usr/lib/wine/wine wineboot -i
/usr/lib/wine/wineserver32 -w
# The 32-bit loader must start a program in it, or the image is of no use.
/usr/lib/wine/wine cmd /c echo prefix: 32-bit wine runs
/usr/lib/wine/wineserver32 -w
du -sh "$WINEPREFIX"
