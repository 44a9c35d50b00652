#!/usr/bin/env bash
# Makes the signing tests' throwaway keys, anew at each run, in KEYS (a
# folder of the test's build folder, emptied first); none of them is ever
# kept elsewhere:
#   ca.pem              a certificate authority's certificate
#   other-ca.pem        another authority's, which signed nothing here
#   codesign.p12        a code-signing key and its certificate from ca.pem,
#                       as PKCS#12, with its password in password; the same
#                       certificate in codesign.pem, with ca.pem after it
#                       in codesign-chain.pem
#   tsa-ca.pem          a time-stamping authority's authority
#   tsa.pem, tsa.key    the time-stamping authority's certificate and key
#   gnupg/              a GNUPGHOME holding two OpenPGP signing keys without
#                       a passphrase: the other key first (the one gpg signs
#                       with when no key is named), then the key the tests
#                       name, whose fingerprint is in fingerprint
#   public.gpg, public.asc
#                       the named key's public key, binary and armoured
#   other-public.gpg, other-public.asc
#                       the other key's public key
#   make_keys.sh KEYS
# gpg starts its agent itself; the test runs in a process namespace of its
# own (GREETING_CONTAINED), which ends it.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
keys=${1:?usage: $0 KEYS}
fresh_folder "$keys"
keys=$(realpath "$keys")
cd "$keys"

# The authorities, valid for two days: long enough for any run.
for ca in ca other-ca tsa-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$ca.key" -out "$ca.pem" \
        -subj "/CN=greeting throwaway $ca" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
done
# leaf NAME CA EXTENDED_KEY_USAGE: NAME.key, and NAME.pem issued by CA.
leaf() {
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
        -subj "/CN=greeting throwaway $1" 2>/dev/null
    printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
        "extendedKeyUsage=$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
leaf codesign ca codeSigning
leaf tsa tsa-ca critical,timeStamping
cat codesign.pem ca.pem >codesign-chain.pem
openssl rand -hex 16 >password
openssl pkcs12 -export -inkey codesign.key -in codesign.pem -certfile ca.pem \
    -passout file:password -out codesign.p12

# The OpenPGP keys: quick-gen with an empty passphrase (no protection). gpg
# signs with the first secret key of its keyring when none is named, so the
# other key comes first: a signer that forgets to name its key signs with it.
mkdir -m 700 gnupg
gpg_key() { # gpg_key USER_ID PUBLIC: a new key's fingerprint; its public key in PUBLIC.gpg/.asc
    local fingerprint
    fingerprint=$(GNUPGHOME=$keys/gnupg gpg --batch --quiet --passphrase '' --status-fd 1 \
        --quick-gen-key "$1" ed25519 sign 2d | awk '$2 == "KEY_CREATED" { print $4 }')
    GNUPGHOME=$keys/gnupg gpg --batch --export "$fingerprint" >"$2.gpg"
    GNUPGHOME=$keys/gnupg gpg --batch --armor --export "$fingerprint" >"$2.asc"
    echo "$fingerprint"
}
other=$(gpg_key "greeting throwaway other <other@example.invalid>" other-public)
gpg_key "greeting throwaway <test@example.invalid>" public >fingerprint
# Of the private keys, the time-stamping authority's alone stays: the
# tests' time-stamp server signs with it.
rm -f ca.key other-ca.key tsa-ca.key codesign.key ./*.csr ./*.ext ./*.srl

check "the code-signing certificate is the authority's" \
    openssl verify -CAfile ca.pem -purpose any codesign.pem
check "the time-stamping certificate is its authority's" \
    openssl verify -CAfile tsa-ca.pem -purpose timestampsign tsa.pem
check "the named OpenPGP key has a fingerprint" grep -qxE '[0-9A-F]{40}' fingerprint
check "the other OpenPGP key is another key" test "$other" != "$(cat fingerprint)"
# The order gpg goes by when no key is named.
first=$(GNUPGHOME=$keys/gnupg gpg --batch --with-colons --list-secret-keys |
    awk -F: '$1 == "fpr" { print $10; exit }')
check "the other key is the first secret key of gnupg/" test "$first" == "$other"
for public in public other-public; do
    check "$public.gpg holds a public key" test -s "$public.gpg"
    check "$public.asc holds it armoured" grep -q -- '-----BEGIN PGP PUBLIC KEY BLOCK-----' "$public.asc"
done
finish "the throwaway keys in $keys"
