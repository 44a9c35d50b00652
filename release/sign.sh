#!/usr/bin/env bash
# Signs a release's checksums with OpenPGP, by the key GREETING_SIGNING_KEY
# names (a fingerprint, in gpg's keyring; GNUPGHOME is honoured):
#   FILE.asc     a detached, ASCII-armoured signature of FILE
#   KEY.asc      that key's public key, armoured (gpg --import takes it)
#   KEY.gpg      the same, binary: the keyring gpgv --keyring and apt's
#                Signed-By take
# Then checks the signature as a user does, with gpgv and KEY.gpg alone, so
# that the sums are known to be signed by the key named and by no other.
# Without that key, FILE stays unsigned, and a line says so. Old files of
# these names are removed either way, so that none stands beside sums it
# did not sign.
#   sign.sh FILE KEY
# `make dist` runs it on build/SHA256SUMS; the signing tests run it too.
set -euo pipefail
file=${1:?usage: $0 FILE KEY} key=${2:?usage: $0 FILE KEY}
rm -f -- "$file.asc" "$key.asc" "$key.gpg"
if [[ -z ${GREETING_SIGNING_KEY:-} ]]; then
    echo "unsigned: $file has no OpenPGP signature (GREETING_SIGNING_KEY names no key)"
    exit 0
fi
gpg --batch --yes --local-user "$GREETING_SIGNING_KEY" --armor --detach-sign \
    --output "$file.asc" -- "$file"
# The key alone, without the signatures others made on it.
for form in asc gpg; do
    armor=()
    [[ $form == asc ]] && armor=(--armor)
    gpg --batch --export-options export-minimal "${armor[@]}" --output "$key.$form" \
        --export "$GREETING_SIGNING_KEY"
done
# gpgv takes a keyring name without a slash for a file in GNUPGHOME.
keyring=$(realpath -- "$key.gpg")
echo "checking: gpgv --keyring $keyring $file.asc $file"
gpgv --keyring "$keyring" -- "$file.asc" "$file"
echo "signed: $file.asc, by $GREETING_SIGNING_KEY; its public key in $key.asc and $key.gpg"
