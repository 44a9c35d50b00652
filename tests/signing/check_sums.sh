#!/usr/bin/env bash
# The release's sums signed as `make dist` signs them (release/sign.sh), with
# the throwaway OpenPGP keys of KEYS (make_keys.sh), whose keyring holds
# two secret keys: SHA256SUMS of the DOWNLOADs, in WORK (emptied first),
# its signature SHA256SUMS.asc and the release key's public key beside
# them, as release-key.asc and release-key.gpg. The signature is the named
# key's: gpgv accepts it with that key's public key alone (the test's copy,
# and the one sign.sh wrote), and refuses it for sums with one byte changed
# and with the other key. A name that matches both keys, or none, is
# refused, with the keys it matches; one that matches one key signs with
# it alone. Without a key, sign.sh signs nothing, says so, and leaves no
# old signature or key behind.
#   check_sums.sh KEYS WORK DOWNLOAD...
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
# shellcheck source=tests/signing/signing.sh
source "$here/signing.sh"
sign=$(realpath "$here/../../release/sign.sh")
keys=$(realpath "$1") work=$2
shift 2
fresh_folder "$work"
work=$(realpath "$work")
for download in "$@"; do
    (cd "$(dirname "$download")" && sha256sum "$(basename "$download")") >>"$work/SHA256SUMS"
done
own_gnupg "$keys" "$work/gnupg"
named=$(cat "$keys/fingerprint")

status=0
GREETING_SIGNING_KEY=$named bash "$sign" "$work/SHA256SUMS" "$work/release-key" || status=$?
check "sign.sh signed the sums and checked the signature (status $status)" test "$status" -eq 0
check "SHA256SUMS.asc is an ASCII-armoured signature" \
    grep -qx -- '-----BEGIN PGP SIGNATURE-----' "$work/SHA256SUMS.asc"
gpgv_with() { # gpgv_with KEYRING SUMS: gpgv's verdict on SUMS's signature
    gpgv --keyring "$1" "$work/SHA256SUMS.asc" "$2"
}
check "gpgv accepts SHA256SUMS.asc with the named key's public key alone" \
    gpgv_with "$keys/public.gpg" "$work/SHA256SUMS"

# The public key shipped beside the sums: the named key alone, in both forms.
shipped=$(gpg --batch --with-colons --show-keys "$work/release-key.gpg" |
    awk -F: '$1 == "pub" { getline; print $10 }')
check "release-key.gpg holds the named key alone (it holds: ${shipped//$'\n'/ })" \
    test "$shipped" == "$named"
check "release-key.asc is release-key.gpg armoured" \
    cmp <(gpg --batch --dearmor <"$work/release-key.asc") "$work/release-key.gpg"
check "gpgv --keyring release-key.gpg accepts SHA256SUMS.asc" \
    gpgv_with "$work/release-key.gpg" "$work/SHA256SUMS"

# The same sums with their first byte changed (the hash of the first file).
changed "$work/SHA256SUMS" 0 "$work/SHA256SUMS.changed"
check "the changed copy differs from SHA256SUMS in one byte" \
    test "$(cmp -l "$work/SHA256SUMS" "$work/SHA256SUMS.changed" | wc -l)" -eq 1
if gpgv_with "$keys/public.gpg" "$work/SHA256SUMS.changed"; then
    fail "gpgv refuses the signature for sums with one byte changed"
else
    pass "gpgv refuses the signature for sums with one byte changed"
fi
if gpgv_with "$keys/other-public.gpg" "$work/SHA256SUMS"; then
    fail "gpgv refuses the signature with the other key"
else
    pass "gpgv refuses the signature with the other key"
fi

# A name must match one secret key: gpg would sign with any key it matches
# and export them all. Each row: a name, and the keys it matches (their
# public keys' files in KEYS); a name that matches one signs with it alone.
fingerprint_of() { gpg --batch --with-colons --show-keys "$1" | awk -F: '$1 == "fpr" { print $10; exit }'; }
while IFS='|' read -r name matches; do
    status=0
    said=$(GREETING_SIGNING_KEY=$name bash "$sign" "$work/SHA256SUMS" "$work/release-key" 2>&1) ||
        status=$?
    echo "$said"
    read -ra matches <<<"$matches"
    if ((${#matches[@]} == 1)); then
        shipped=$(gpg --batch --with-colons --show-keys "$work/release-key.gpg" |
            awk -F: '$1 == "pub" { getline; print $10 }')
        check "\"$name\" matches one key: sign.sh signs with it (status $status)" \
            gpgv_with "$keys/${matches[0]}.gpg" "$work/SHA256SUMS"
        check "\"$name\" matches one key: release-key.gpg holds it alone (${shipped//$'\n'/ })" \
            test "$shipped" == "$(fingerprint_of "$keys/${matches[0]}.gpg")"
        continue
    fi
    check "\"$name\" matches ${#matches[@]} keys: sign.sh refuses it (status $status)" \
        test "$status" -ne 0
    check "\"$name\": sign.sh says how many keys it matches" \
        grep -q "names ${#matches[@]}" <<<"$said"
    for match in "${matches[@]}"; do
        check "\"$name\": sign.sh lists the $match key among those it matches" \
            grep -q "^  $(fingerprint_of "$keys/$match.gpg") " <<<"$said"
    done
    for left in SHA256SUMS.asc release-key.asc release-key.gpg; do
        check "\"$name\": no $left is left" test ! -e "$work/$left"
    done
done <<EOF
greeting throwaway|other-public public
nobody@example.invalid|
<test@example.invalid>|public
greeting throwaway other|other-public
EOF

# Without a key: no signature, no key, the old ones removed, and a line that says so.
said=$(env -u GREETING_SIGNING_KEY bash "$sign" "$work/SHA256SUMS" "$work/release-key")
for left in SHA256SUMS.asc release-key.asc release-key.gpg; do
    check "without a key, no $left is left" test ! -e "$work/$left"
done
check "without a key, sign.sh says the sums are unsigned" \
    grep -q '^unsigned: .*SHA256SUMS' <<<"$said"
finish "the signed sums in $work"
