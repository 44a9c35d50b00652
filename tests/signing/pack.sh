#!/usr/bin/env bash
# Packs the build's Windows downloads signed with the throwaway key of KEYS
# (make_keys.sh), as `make dist` packs them with a release's: cpack, with
# the key named in its environment, into OUT (emptied first), apart from
# the unsigned packages/ the other tests use. Then takes the signed program
# out of the zip, as OUT/greeting.exe, for the tests that run it.
#   pack.sh KEYS OUT CPACK CPACK_CONFIG ZIP
# ZIP: the zip's file name, whose top folder is its name without .zip.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
keys=$(realpath "$1") out=$2 cpack=$3 config=$4 zip=$5
fresh_folder "$out"
# No time-stamp server: the tests reach no network.
GREETING_AUTHENTICODE_PFX=$keys/codesign.p12 GREETING_AUTHENTICODE_PASSWORD_FILE=$keys/password \
    GREETING_AUTHENTICODE_TIMESTAMP_URL='' \
    "$cpack" --config "$config" -B "$out"
unzip -p "$out/$zip" "${zip%.zip}/greeting.exe" >"$out/greeting.exe"
