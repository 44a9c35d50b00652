#!/usr/bin/env bash
# Checks the Windows executable's headers: the right machine, a console
# program, ASLR and DEP on, and no DLL needed beyond what Windows has.
#   check_pe.sh OBJDUMP EXE PROCESSOR
# PROCESSOR is the target's (CMAKE_SYSTEM_PROCESSOR of the toolchain file):
# x86 or AMD64; any other is an error until its facts are written here.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
objdump=$1 exe=$2 processor=$3

headers=$("$objdump" -p "$exe" | sed '/^PE File Base Relocations/,$d')
expect() { # description, extended regex that must match a header line
    if grep -Eq -- "$2" <<<"$headers"; then
        pass "$1"
    else
        fail "$1 (no line matching /$2/)"
    fi
}

case $processor in
x86)
    expect "PE32 for i386" 'file format pei-i386$'
    expect "PE32 magic" '^Magic[[:space:]]+010b'
    ;;
AMD64)
    expect "PE32+ for x86-64" 'file format pei-x86-64$'
    expect "PE32+ magic" '^Magic[[:space:]]+020b'
    expect "high-entropy ASLR" '^[[:space:]]+HIGH_ENTROPY_VA$'
    ;;
*)
    fail "no PE facts known for the processor '$processor'"
    finish "$exe"
    ;;
esac
expect "console subsystem" '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)'
expect "ASLR (dynamic base)" '^[[:space:]]+DYNAMIC_BASE$'
expect "DEP (NX compatible)" '^[[:space:]]+NX_COMPAT$'
# The COFF header's TimeDateStamp, read as the number it is: objdump shows
# it in the local time zone.
pe_offset=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
stamp=$(od -An -t u4 -j $((pe_offset + 8)) -N 4 "$exe" | tr -d ' ')
if [[ $(od -An -c -j "$pe_offset" -N 4 "$exe" | tr -d ' ') != 'PE\0\0' ]]; then
    fail "no PE signature at offset $pe_offset"
elif [[ $stamp == 0 ]]; then
    pass "no build time stamp (TimeDateStamp 0)"
else
    fail "build time stamp $stamp in the COFF header (expected 0)"
fi

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -f | tr '\n' ' ')
echo "imports: $dlls"
for dll in $dlls; do
    case ${dll,,} in
    # Part of every Windows installation (advapi32 seeds the stack guard).
    kernel32.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "imports $dll, which is not a Windows system DLL" ;;
    esac
done
[[ -n $dlls ]] || fail "no import table found"

finish "$exe"
