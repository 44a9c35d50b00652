#!/usr/bin/env bash
# Packs the build's downloads signed with the throwaway keys of KEYS
# (make_keys.sh), as `make dist` packs them with a release's: cpack, with
# the keys named in its environment (RELEASING.md), into OUT (emptied
# first), apart from the unsigned packages/ the other tests use.
#   pack.sh KEYS OUT CPACK CPACK_CONFIG [--zip ZIP] [--token MODULE]
# By default every key is a file: the OpenPGP key that signs the RPM, the
# Authenticode key as PKCS#12, its signatures time-stamped by a throwaway
# time-stamping authority served here (tsa_server.py; the tests reach no
# network). With --token, the Authenticode key is in a SoftHSM token made
# anew in OUT/token, used through the PKCS#11 module MODULE, as a release
# manager's hardware key is; nothing is time-stamped.
# ZIP: the zip's file name, whose top folder is its name without .zip: the
# signed program is taken out of it, as OUT/greeting.exe, for the tests
# that run it.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
# shellcheck source=tests/signing/signing.sh
source "$here/signing.sh"
keys=$(realpath "$1") out=$2 cpack=$3 config=$4
shift 4
zip='' module=''
while (($# > 0)); do
    case $1 in
    --zip) zip=$2 ;;
    --token) module=$2 ;;
    *) echo "usage: $0 KEYS OUT CPACK CPACK_CONFIG [--zip ZIP] [--token MODULE]" >&2 && exit 2 ;;
    esac
    shift 2
done
fresh_folder "$out"
out=$(realpath "$out")
own_home "$out/home"

if [[ -z $module ]]; then
    own_gnupg "$keys" "$out/gnupg"
    python3 "$here/tsa_server.py" "$keys" "$out/tsa" >"$out/tsa.url" &
    tsa=$!
    trap 'kill "$tsa"; wait "$tsa" || true' EXIT
    for ((tenths = 0; tenths < 100; tenths++)); do
        [[ -s $out/tsa.url ]] && break
        sleep 0.1
    done
    if [[ ! -s $out/tsa.url ]]; then
        echo "the time-stamping authority did not start in 10 seconds ($out/tsa)" >&2
        exit 1
    fi
    echo "the time-stamping authority: $(cat "$out/tsa.url")"
    export GREETING_SIGNING_KEY GREETING_AUTHENTICODE_PFX GREETING_AUTHENTICODE_PASSWORD_FILE \
        GREETING_AUTHENTICODE_TIMESTAMP_URL
    GREETING_SIGNING_KEY=$(cat "$keys/fingerprint")
    GREETING_AUTHENTICODE_PFX=$keys/codesign.p12
    GREETING_AUTHENTICODE_PASSWORD_FILE=$keys/password
    GREETING_AUTHENTICODE_TIMESTAMP_URL=$(cat "$out/tsa.url")
else
    # The token, with the code-signing key taken out of codesign.p12 and
    # imported: from then on it is in the token alone.
    token=$out/token
    mkdir -p "$token/objects"
    export SOFTHSM2_CONF=$token/softhsm2.conf
    printf '%s\n' "directories.tokendir = $token/objects" "objectstore.backend = file" \
        >"$SOFTHSM2_CONF"
    openssl rand -hex 8 >"$token/pin"
    softhsm2-util --init-token --free --label greeting-throwaway --pin "$(cat "$token/pin")" \
        --so-pin "$(openssl rand -hex 8)"
    openssl pkcs12 -in "$keys/codesign.p12" -passin "file:$keys/password" -nocerts -nodes |
        openssl pkcs8 -topk8 -nocrypt -out "$token/codesign.key"
    softhsm2-util --import "$token/codesign.key" --token greeting-throwaway --label codesign \
        --id 01 --pin "$(cat "$token/pin")"
    rm "$token/codesign.key"
    export GREETING_AUTHENTICODE_PKCS11_MODULE=$module
    export GREETING_AUTHENTICODE_PKCS11_KEY="pkcs11:token=greeting-throwaway;object=codesign;type=private"
    export GREETING_AUTHENTICODE_CERTIFICATES=$keys/codesign-chain.pem
    export GREETING_AUTHENTICODE_PASSWORD_FILE=$token/pin
fi
"$cpack" --config "$config" -B "$out"
if [[ -n $zip ]]; then
    unzip -p "$out/$zip" "${zip%.zip}/greeting.exe" >"$out/greeting.exe"
fi
