#!/usr/bin/env bash
# Checks the Linux release binary: one static position-independent file,
# hardened the way a distribution hardens its programs.
#   check_elf.sh BINARY [lld]
# With "lld", it also checks the ordered link: lld wrote the file, with no
# headers or read-only data in the executable segment.
set -euo pipefail
binary=$1
linker=${2:-}

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
check() { # description, command...
    local description=$1
    shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}

header=$(readelf -hW "$binary")
programs=$(readelf -lW "$binary")
dynamic=$(readelf -dW "$binary")
sections=$(readelf -SW "$binary")

has() { grep -Eq -- "$1" <<<"$2"; }   # pattern, text
lacks() { ! has "$@"; }

check "position independent (ELF type DYN)" has 'Type:[[:space:]]*DYN' "$header"
check "static: no program interpreter" lacks INTERP "$programs"
check "static: needs no shared library" lacks '\(NEEDED\)' "$dynamic"
check "static-pie: marked PIE" has '\(FLAGS_1\).*PIE' "$dynamic"
check "full RELRO: GNU_RELRO segment" has GNU_RELRO "$programs"
check "full RELRO: BIND_NOW" has '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' "$dynamic"
check "non-executable stack" has 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' "$programs"
check "packed relative relocations (RELR)" has '\(RELR\)' "$dynamic"
check "stripped: no symbol table" lacks '\.symtab' "$sections"
check "no debug information" lacks '\.debug_' "$sections"

# arm64 kernels run with 4, 16 or 64 KiB pages (64 on many servers): every
# loaded segment must sit on 64 KiB boundaries, or the program does not start
# on the larger ones.
if has 'Machine:[[:space:]]*AArch64' "$header"; then
    loads_on_64k_pages() {
        local type _offset _vaddr _paddr _filesz _memsz flags loads=0
        while read -r type _offset _vaddr _paddr _filesz _memsz flags; do
            [[ $type == LOAD ]] || continue
            ((${flags##* } % 65536 == 0)) || return 1
            loads=$((loads + 1))
        done <<<"$programs"
        ((loads > 0))
    }
    check "arm64: loaded segments aligned for 64 KiB pages" loads_on_64k_pages
fi

if [[ $linker == lld ]]; then
    comment=$(readelf -p .comment "$binary")
    check "linked by lld (.comment)" has 'Linker: .*LLD' "$comment"
    # -z separate-code: the executable segment has whole file pages of its
    # own (pages of the largest size it is aligned for), so no header or data
    # byte is mapped executable.
    code_pages_own() {
        local type offset _vaddr _paddr filesz _memsz flags code_end=
        while read -r type offset _vaddr _paddr filesz _memsz flags; do
            [[ $type == LOAD ]] || continue
            if [[ -n $code_end ]]; then
                ((offset >= code_end))
                return
            fi
            if [[ $flags == *E* ]]; then
                ((offset > 0 && offset % ${flags##* } == 0)) || return 1
                code_end=$((offset + filesz))
            fi
        done <<<"$programs"
        [[ -n $code_end ]]
    }
    check "separate code: executable segment on pages of its own" code_pages_own
fi

# checksec reads the same properties its own way; it must agree.
report=$(checksec --output=csv --file="$binary")
echo "checksec: $report"
IFS=, read -r relro _canary nx pie _ <<<"$report"
check "checksec: full RELRO" test "$relro" = "Full RELRO"
check "checksec: NX enabled" test "$nx" = "NX enabled"
check "checksec: PIE enabled" test "$pie" = "PIE enabled"

if ((failures > 0)); then
    echo "$binary: $failures check(s) failed"
    exit 1
fi
echo "$binary: all checks passed"
