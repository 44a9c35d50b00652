#!/usr/bin/env bash
# Signs a release's checksums with OpenPGP: FILE.asc, a detached,
# ASCII-armoured signature of FILE by the key GREETING_SIGNING_KEY names
# (a fingerprint), from gpg's keyring (GNUPGHOME is honoured). Without
# that key, FILE stays unsigned, and a line says so; an old FILE.asc is
# removed either way, so that it never stands beside sums it did not sign.
#   sign.sh FILE
# `make dist` runs it on build/SHA256SUMS; the signing tests run it too.
set -euo pipefail
file=${1:?usage: $0 FILE}
rm -f -- "$file.asc"
if [[ -z ${GREETING_SIGNING_KEY:-} ]]; then
    echo "unsigned: $file has no OpenPGP signature (GREETING_SIGNING_KEY names no key)"
    exit 0
fi
gpg --batch --yes --local-user "$GREETING_SIGNING_KEY" --armor --detach-sign \
    --output "$file.asc" -- "$file"
echo "signed: $file.asc, by $GREETING_SIGNING_KEY"
