#!/usr/bin/env bash
# The release's sums signed as `make dist` signs them (tools/sign.sh), with
# the throwaway OpenPGP key of KEYS (make_keys.sh): SHA256SUMS of the
# DOWNLOADs, in WORK (emptied first), and its signature SHA256SUMS.asc,
# which gpgv accepts with that key's public key alone, and refuses for sums
# with one byte changed and for another key. Without a key, sign.sh signs
# nothing, says so, and leaves no old signature behind.
#   check_sums.sh KEYS WORK DOWNLOAD...
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
sign=$(realpath "$(dirname "$0")/../../tools/sign.sh")
keys=$(realpath "$1") work=$2
shift 2
fresh_folder "$work"
work=$(realpath "$work")
for download in "$@"; do
    (cd "$(dirname "$download")" && sha256sum "$(basename "$download")") >>"$work/SHA256SUMS"
done

# The key, in a GNUPGHOME of this test's own, whose agent serves the
# signing and stops once it is done (make_keys.sh's may still be stopping).
mkdir -m 700 "$work/gnupg"
cp -R "$keys/gnupg/pubring.kbx" "$keys/gnupg/trustdb.gpg" "$keys/gnupg/private-keys-v1.d" \
    "$work/gnupg/"
GNUPGHOME=$work/gnupg GREETING_SIGNING_KEY=$(cat "$keys/fingerprint") \
    gpg-agent --quiet --daemon -- bash "$sign" "$work/SHA256SUMS"
check "SHA256SUMS.asc is an ASCII-armoured signature" \
    grep -qx -- '-----BEGIN PGP SIGNATURE-----' "$work/SHA256SUMS.asc"
gpgv_with() { # gpgv_with PUBLIC_KEY SUMS: gpgv's verdict on SUMS's signature
    gpgv --keyring "$1" "$work/SHA256SUMS.asc" "$2"
}
check "gpgv accepts SHA256SUMS.asc with the signing key's public key" \
    gpgv_with "$keys/public.gpg" "$work/SHA256SUMS"

# The same sums with their first byte changed (the hash of the first file).
cp "$work/SHA256SUMS" "$work/SHA256SUMS.changed"
first=$(head -c 1 "$work/SHA256SUMS")
replacement=0
[[ $first == 0 ]] && replacement=1
printf '%s' "$replacement" | dd of="$work/SHA256SUMS.changed" conv=notrunc status=none
check "the changed copy differs from SHA256SUMS in one byte" \
    test "$(cmp -l "$work/SHA256SUMS" "$work/SHA256SUMS.changed" | wc -l)" -eq 1
if gpgv_with "$keys/public.gpg" "$work/SHA256SUMS.changed"; then
    fail "gpgv refuses the signature for sums with one byte changed"
else
    pass "gpgv refuses the signature for sums with one byte changed"
fi
if gpgv_with "$keys/other-public.gpg" "$work/SHA256SUMS"; then
    fail "gpgv refuses the signature with another key"
else
    pass "gpgv refuses the signature with another key"
fi

# Without a key: no signature, an old one removed, and a line that says so.
said=$(env -u GREETING_SIGNING_KEY bash "$sign" "$work/SHA256SUMS")
check "without a key, no SHA256SUMS.asc is left" test ! -e "$work/SHA256SUMS.asc"
check "without a key, sign.sh says the sums are unsigned" \
    grep -q '^unsigned: .*SHA256SUMS' <<<"$said"
finish "the signed sums in $work"
