#!/usr/bin/env bash
# The Windows downloads signed with the throwaway key of KEYS (make_keys.sh,
# packed by pack.sh): the program from the signed zip and the signed .msi.
#   check_authenticode.sh KEYS WORK PROGRAM SIGNED_EXE SIGNED_MSI HOMEPAGE STAMP MAKE_MSI...
# PROGRAM: the program built (unsigned). STAMP: time-stamped (by the
# throwaway time-stamping authority of KEYS) or not-time-stamped. MAKE_MSI:
# the command that packed the .msi (packaging/windows/make_msi.py with the
# build's options), but for --program and --output. WORK: a scratch folder,
# emptied first, that keeps osslsigncode's reports.
#
# Each file's signature verifies against the authority that issued the
# key, with SHA-256 and the program's name and home page, and fails
# against another authority and with one byte of the file changed. Once
# the code-signing certificate has expired, a time-stamped signature still
# verifies, with the time-stamping authority's certificate and not with
# another; a signature without a time-stamp does not. The signature can be
# taken off and put on again, byte for byte: removing it from the program
# gives back the program built; the program built with the signature
# attached is the signed program; the .msi that MAKE_MSI packs from that
# program, with the .msi's signature attached, is the signed .msi. So
# whoever rebuilds the unsigned program can check that a release's signed
# files hold nothing else.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
# shellcheck source=tests/signing/signing.sh
source "$here/signing.sh"
keys=$(realpath "$1") work=$2 program=$3 exe=$4 msi=$5 homepage=$6 stamp=$7
make_msi=("${@:8}")
[[ $stamp == time-stamped || $stamp == not-time-stamped ]] || {
    echo "STAMP: time-stamped or not-time-stamped, not '$stamp'" >&2
    exit 2
}
fresh_folder "$work"
work=$(realpath "$work")

# verify FILE CA REPORT [OPTION...]: osslsigncode's verdict, its report kept
# in WORK; a time-stamp is checked against the throwaway time-stamping
# authority, unless an option names another.
verify() {
    osslsigncode verify -CAfile "$2" -TSA-CAfile "$keys/tsa-ca.pem" "${@:4}" -in "$1" >"$work/$3" 2>&1
}
# A day after the code-signing certificate expires.
expiry=$(openssl x509 -noout -enddate -in "$keys/codesign.pem")
expired=$(($(date -d "${expiry#notAfter=}" +%s) + 86400))

for kind in program package; do
    if [[ $kind == program ]]; then
        file=$exe
        # Its middle, in the code: the signature is appended at the end.
        offset=$(($(stat -c %s "$file") / 2))
    else
        file=$msi
        # Inside the cabinet stream, which holds the program: the
        # signature covers every stream's bytes, not the file's free space.
        offset=$(($(LC_ALL=C grep -obUa MSCF "$file" | head -n 1 | cut -d: -f1) + 64))
    fi
    name=$(basename "$file")
    if verify "$file" "$keys/ca.pem" "$kind.verify"; then
        pass "$name: its signature verifies against the throwaway authority"
    else
        fail "$name: its signature verifies against the throwaway authority ($work/$kind.verify)"
    fi
    for said in "Message digest algorithm: SHA256" "Text description: greeting" \
        "URL description: $homepage"; do
        check "$name: osslsigncode's report says '$said'" grep -qF "$said" "$work/$kind.verify"
    done
    if verify "$file" "$keys/other-ca.pem" "$kind.other-ca.verify"; then
        fail "$name: its signature does not verify against another authority"
    else
        pass "$name: its signature does not verify against another authority"
    fi
    changed "$file" "$offset" "$work/changed-$name"
    check "$name: the changed copy differs in one byte" \
        test "$(cmp -l "$file" "$work/changed-$name" | wc -l)" -eq 1
    if verify "$work/changed-$name" "$keys/ca.pem" "$kind.changed.verify"; then
        fail "$name: with one byte changed (at $offset), its signature does not verify"
    else
        pass "$name: with one byte changed (at $offset), its signature does not verify"
    fi
    # Verified as on a day after the certificate expired (-time).
    later=(-time "$expired")
    if [[ $stamp == time-stamped ]]; then
        check "$name: osslsigncode's report says the time-stamp verifies" \
            grep -qF "Timestamp Server Signature verification: ok" "$work/$kind.verify"
        if verify "$file" "$keys/ca.pem" "$kind.expired.verify" "${later[@]}"; then
            pass "$name: time-stamped, its signature verifies after the certificate expired"
        else
            fail "$name: time-stamped, its signature verifies after the certificate expired ($work/$kind.expired.verify)"
        fi
        if verify "$file" "$keys/ca.pem" "$kind.expired.other-tsa.verify" -time "$expired" \
            -TSA-CAfile "$keys/other-ca.pem"; then
            fail "$name: its time-stamp does not verify against another authority"
        else
            pass "$name: its time-stamp does not verify against another authority"
        fi
    elif verify "$file" "$keys/ca.pem" "$kind.expired.verify" "${later[@]}"; then
        fail "$name: not time-stamped, its signature no longer verifies once the certificate expired"
    else
        pass "$name: not time-stamped, its signature no longer verifies once the certificate expired"
    fi
done

# Taken off and put on again. Each step's verdict is the comparison after
# it (attach-signature also fails when what it made does not verify);
# WORK keeps what each said.
step() { # step LOG COMMAND...: runs COMMAND, its output appended to WORK/LOG
    local log=$1
    shift
    "$@" >>"$work/$log" 2>&1 || echo "$* failed: $work/$log"
}
step remove.log osslsigncode remove-signature -in "$exe" -out "$work/unsigned.exe"
check "the signed program without its signature is the program built, byte for byte" \
    cmp "$work/unsigned.exe" "$program"
step extract.log osslsigncode extract-signature -in "$exe" -out "$work/program.sig"
step attach.log osslsigncode attach-signature -sigin "$work/program.sig" -CAfile "$keys/ca.pem" \
    -in "$program" -out "$work/attached.exe"
check "the program built, with the signature attached, is the signed program, byte for byte" \
    cmp "$work/attached.exe" "$exe"
step make_msi.log "${make_msi[@]}" --program "$work/attached.exe" --output "$work/unsigned.msi"
step extract.log osslsigncode extract-signature -in "$msi" -out "$work/package.sig"
step attach.log osslsigncode attach-signature -sigin "$work/package.sig" -CAfile "$keys/ca.pem" \
    -in "$work/unsigned.msi" -out "$work/attached.msi"
check "the .msi packed from that program, with the .msi's signature attached, is the signed .msi, byte for byte" \
    cmp "$work/attached.msi" "$msi"
finish "the Authenticode signatures of $exe and $msi"
