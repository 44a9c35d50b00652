#!/usr/bin/env bash
# Runs once in the guest while its image is built: creates the Wine prefix
# every test run then starts from (the host cannot run 32-bit Wine itself).
set -eu
export HOME=/root WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
echo "prefix: wineboot in $WINEPREFIX"
/usr/lib/wine/wine64 wineboot -i
/usr/lib/wine/wineserver64 -w
# The 32-bit loader must start in it, or the image is of no use.
/usr/lib/wine/wine cmd /c echo prefix: 32-bit wine runs
/usr/lib/wine/wineserver64 -w
du -sh "$WINEPREFIX"
