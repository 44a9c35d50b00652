#!/usr/bin/env bash
# A time-stamp server named for the Authenticode signatures is asked, and
# one that does not answer stops the pack, rather than letting a release go
# out with signatures that end with their certificate. cpack packs with the
# throwaway key of KEYS (make_keys.sh) and the server URL (one where nothing
# answers: the tests reach no network) into OUT, emptied first, which keeps
# what cpack said.
#   check_timestamp.sh KEYS OUT CPACK CPACK_CONFIG URL
set -uo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
keys=$(realpath "$1") out=$2 cpack=$3 config=$4 url=$5
fresh_folder "$out"
status=0
GREETING_AUTHENTICODE_PFX=$keys/codesign.p12 GREETING_AUTHENTICODE_PASSWORD_FILE=$keys/password \
    GREETING_AUTHENTICODE_TIMESTAMP_URL=$url \
    "$cpack" --config "$config" -B "$out" >"$out/cpack.log" 2>&1 || status=$?
check "osslsigncode asked $url for a time-stamp" grep -qF "Connecting to $url" "$out/cpack.log"
check "cpack failed when no time-stamp came (status $status; $out/cpack.log)" test "$status" -ne 0
made=$(find "$out" -maxdepth 1 \( -name '*.zip' -o -name '*.msi' \) -printf '%f ')
check "no download was made (${made:-none})" test -z "$made"
finish "the time-stamp server named for the signatures"
