#!/usr/bin/env bash
# The job a test run gives the guest (run as root by its init): the
# black-box suite against the 32-bit executable under the 32-bit Wine.
set -u
export HOME=/root WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
job=/mnt/job
mapfile -t options <"$job/gtest-options"

# Copied out of the share: Wine maps PE images, and images mapped from 9p
# crash at their entry point.
mkdir -p /tmp/suite &&
    cp "$job/greeting_test" "$job/greeting.exe" /tmp/suite/ &&
    cd /tmp/suite || exit 1

# One server for the whole suite, as on a desktop, instead of one per case.
/usr/lib/wine/wineserver64 -p
/tmp/suite/greeting_test --program=/tmp/suite/greeting.exe --launcher=/usr/lib/wine/wine \
    --platform=windows "${options[@]}" >"$job/suite.log" 2>&1
status=$?
/usr/lib/wine/wineserver64 -k
exit "$status"
