#!/usr/bin/env bash
# Makes the signing tests' throwaway keys, anew at each run, in KEYS (a
# folder of the test's build folder, emptied first); none of them is ever
# kept elsewhere:
#   ca.pem              a certificate authority's certificate
#   other-ca.pem        another authority's, which signed nothing here
#   codesign.p12        a code-signing key and its certificate from ca.pem,
#                       as PKCS#12, with its password in password
#   gnupg/              a GNUPGHOME holding an OpenPGP signing key without a
#                       passphrase; its fingerprint in fingerprint, its
#                       public key in public.gpg (for gpgv)
#   other-public.gpg    another OpenPGP key's public key, which signed nothing
#   make_keys.sh KEYS
# gpg's agent is started for each gpg command that needs it, as that
# command's parent (gpg-agent --daemon COMMAND), and stops once it ends.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
keys=${1:?usage: $0 KEYS}
fresh_folder "$keys"
keys=$(realpath "$keys")
cd "$keys"

# The authorities, valid for two days: long enough for any run.
for ca in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$ca.key" -out "$ca.pem" \
        -subj "/CN=greeting throwaway $ca" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
done
openssl req -newkey rsa:2048 -nodes -keyout codesign.key -out codesign.csr \
    -subj "/CN=greeting throwaway code signing" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=codeSigning >codesign.ext
openssl x509 -req -in codesign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile codesign.ext -out codesign.pem 2>/dev/null
openssl rand -hex 16 >password
openssl pkcs12 -export -inkey codesign.key -in codesign.pem -certfile ca.pem \
    -passout file:password -out codesign.p12

# The OpenPGP keys: quick-gen with an empty passphrase (no protection).
gpg_key() { # gpg_key HOME NAME: a signing key in HOME, its public key in NAME
    mkdir -m 700 "$1"
    GNUPGHOME=$1 gpg-agent --quiet --daemon -- gpg --batch --quiet --passphrase '' \
        --quick-gen-key "greeting throwaway <test@example.invalid>" ed25519 sign 2d
    GNUPGHOME=$1 gpg --batch --quiet --export >"$2"
}
gpg_key "$keys/gnupg" public.gpg
gpg_key "$keys/other-gnupg" other-public.gpg
GNUPGHOME=$keys/gnupg gpg --batch --with-colons --list-secret-keys |
    awk -F: '$1 == "fpr" { print $10; exit }' >fingerprint
rm -rf other-gnupg ca.key other-ca.key codesign.key codesign.csr

check "the code-signing certificate is the authority's" \
    openssl verify -CAfile ca.pem -purpose any codesign.pem
check "the OpenPGP key has a fingerprint" grep -qxE '[0-9A-F]{40}' fingerprint
check "gpgv has the public key" test -s public.gpg
finish "the throwaway keys in $keys"
