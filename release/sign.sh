#!/usr/bin/env bash
# Signs a release's checksums with OpenPGP, by the key GREETING_SIGNING_KEY
# names (a fingerprint, in gpg's keyring; GNUPGHOME is honoured). A name
# that matches no secret key, or several, is refused, with what it matched:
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
# gpg takes any key a name matches (a part of a user ID matches every key
# that holds it), and exports them all: the name must match one secret
# key, which is then named by its fingerprint.
matched=$(gpg --batch --with-colons --list-secret-keys -- "$GREETING_SIGNING_KEY" 2>/dev/null |
    awk -F: '$1 == "sec" { key = 1; next }
        key == 1 && $1 == "fpr" { fpr = $10; key = 2; next }
        key == 2 && $1 == "uid" { print fpr " " $10; key = 0 }') || true
count=$(grep -c . <<<"$matched") || true
if ((count != 1)); then
    echo "sign.sh: GREETING_SIGNING_KEY=\"$GREETING_SIGNING_KEY\" must name one secret key" \
        "of gpg's keyring (${GNUPGHOME:-~/.gnupg}), and it names $count${matched:+:}" >&2
    [[ -z $matched ]] || printf '  %s\n' "${matched//$'\n'/$'\n'  }" >&2
    echo "sign.sh: $file is not signed: name the key by its fingerprint" >&2
    exit 1
fi
fingerprint=${matched%% *}
gpg --batch --yes --local-user "$fingerprint" --armor --detach-sign \
    --output "$file.asc" -- "$file"
# The key alone, without the signatures others made on it.
for form in asc gpg; do
    armor=()
    [[ $form == asc ]] && armor=(--armor)
    gpg --batch --export-options export-minimal "${armor[@]}" --output "$key.$form" \
        --export "$fingerprint"
done
# gpgv takes a keyring name without a slash for a file in GNUPGHOME.
keyring=$(realpath -- "$key.gpg")
echo "checking: gpgv --keyring $keyring $file.asc $file"
gpgv --keyring "$keyring" -- "$file.asc" "$file"
echo "signed: $file.asc, by $fingerprint ($GREETING_SIGNING_KEY); its public key in $key.asc and $key.gpg"
