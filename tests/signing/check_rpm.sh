#!/usr/bin/env bash
# The RPM signed as `make dist` signs it (cpack, rpmsign --addsign), with
# the throwaway OpenPGP key of KEYS (make_keys.sh), checked as a Fedora or
# openSUSE machine checks it: the key's public key imported into an RPM
# database, here a scratch one in WORK (emptied first), then `rpm -K`. It
# says the signature is OK; with one byte of the signed header changed, it
# is not; with the other key imported instead, rpm says it has no key for
# it. The signature is all rpmsign added: the header and the payload after
# it are the unsigned RPM's (the package tests' one), byte for byte.
#   check_rpm.sh KEYS WORK SIGNED_RPM UNSIGNED_RPM
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
# shellcheck source=tests/signing/signing.sh
source "$here/signing.sh"
keys=$(realpath "$1") work=$2 signed=$(realpath "$3") unsigned=$(realpath "$4")
fresh_folder "$work"
work=$(realpath "$work")

# rpm_k DATABASE PUBLIC_KEY RPM [-v]: rpm -K's report on RPM, with the
# public key imported into a scratch database; its status is rpm's.
rpm_k() {
    [[ -d $work/$1 ]] || rpmkeys --dbpath "$work/$1" --import "$2"
    rpm --dbpath "$work/$1" -K "${@:4}" "$3" 2>&1
}
# header_at RPM N: where the RPM's Nth header starts (0: the signature's,
# 1: the package's), after the 96-byte lead; each header is 16 bytes, 16
# per entry, then its data, and the signature's is padded to 8 bytes.
header_at() {
    local at=96 n entries size
    for ((n = 0; n < $2; n++)); do
        read -r entries size < <(od -An -tu1 -j $((at + 8)) -N 8 "$1" |
            awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
        at=$((at + 16 + 16 * entries + size))
        ((n > 0)) || at=$(((at + 7) / 8 * 8))
    done
    echo "$at"
}

said=$(rpm_k named "$keys/public.asc" "$signed") || true
echo "$said"
check "rpm -K, with the named key imported, says the signature is OK" \
    grep -q ': digests signatures OK$' <<<"$said"
said=$(rpm_k named "$keys/public.asc" "$unsigned") || true
echo "$said"
check "rpm -K does not say so of the unsigned RPM" grep -q ': digests OK$' <<<"$said"

package=$(header_at "$signed" 1)
check "the signed RPM's header and payload are the unsigned one's" \
    cmp <(tail -c +$((package + 1)) "$signed") \
    <(tail -c +$(($(header_at "$unsigned" 1) + 1)) "$unsigned")
# A byte in the middle of the package's header: the signature covers it.
offset=$((package + ($(header_at "$signed" 2) - package) / 2))
changed "$signed" "$offset" "$work/changed.rpm"
check "the changed copy differs in one byte (at $offset)" \
    test "$(cmp -l "$signed" "$work/changed.rpm" | wc -l)" -eq 1
# What rpm -K must refuse, and the verdict on the signature its report gives:
#   DATABASE PUBLIC_KEY RPM VERDICT WHAT
while read -r database public file verdict what; do
    status=0
    said=$(rpm_k "$database" "$keys/$public" "$file" -v) || status=$?
    echo "$said"
    check "$what, rpm -K refuses it (status $status)" test "$status" -ne 0
    check "$what, rpm -K's report says '$verdict' of the signature" \
        grep -q "Signature, key ID [0-9a-f]*: $verdict\$" <<<"$said"
done <<EOF
named public.asc $work/changed.rpm BAD with one byte of its header changed
other other-public.asc $signed NOKEY with the other key imported instead
EOF
finish "the signed RPM $signed"
