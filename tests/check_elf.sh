#!/usr/bin/env bash
# Checks the Linux release binary: one static file, hardened the way a
# distribution hardens its programs.
#   check_elf.sh BINARY [lld]
# What depends on the processor is read from the file itself (its ELF class
# and machine, below); a machine not listed there is an error, not taken for
# another. With "lld", it also checks that lld wrote the file.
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
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }

# Per machine: the largest page size its Linux kernels run with (every
# loaded segment must be aligned for it, or the program does not start on
# them), and how Debian's glibc for it lets a static program be linked:
# static-pie (position-independent, so ASLR moves it; its relative
# relocations packed as RELR, which lld makes everywhere and GNU ld on x86)
# or, where glibc has no static-pie start-up, -static at a fixed address.
class=$(field Class)
machine=$(field Machine)
case "$class/$machine" in
"ELF64/Advanced Micro Devices X86-64") page_size=4096 link=static-pie ;;
# arm64 kernels run with 4, 16 or 64 KiB pages (64 on many servers).
"ELF64/AArch64") page_size=65536 link=static-pie ;;
# 32-bit ARM programs run on 32-bit kernels (4 KiB pages) and on arm64
# kernels (Raspberry Pi OS 32-bit can boot one on a Pi 4 or 5), whose pages
# may be larger: aligned as for arm64, the program starts on any of them.
"ELF32/ARM") page_size=65536 link=static ;;
"ELF64/RISC-V") page_size=4096 link=static ;;
*)
    echo "FAIL: $binary is built for $class $machine, which this check does not know:"
    echo "      add its page size and link to check_elf.sh"
    exit 1
    ;;
esac
echo "$binary: $class $machine, expected $link, segments aligned for $((page_size / 1024)) KiB pages"

check "static: no program interpreter" lacks INTERP "$programs"
check "static: needs no shared library" lacks '\(NEEDED\)' "$dynamic"
check "full RELRO: GNU_RELRO segment" has GNU_RELRO "$programs"
check "non-executable stack" has 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' "$programs"
check "stripped: no symbol table" lacks '\.symtab' "$sections"
check "no debug information" lacks '\.debug_' "$sections"

if [[ $link == static-pie ]]; then
    check "position independent (ELF type DYN)" has 'Type:[[:space:]]*DYN' "$header"
    check "static-pie: marked PIE" has '\(FLAGS_1\).*PIE' "$dynamic"
    check "full RELRO: BIND_NOW" has '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' "$dynamic"
    check "packed relative relocations (RELR)" has '\(RELR\)' "$dynamic"
else
    check "static at a fixed address (ELF type EXEC)" has 'Type:[[:space:]]*EXEC' "$header"
    # Without a dynamic section nothing is bound after start-up: the C
    # library applies its own few relocations, then write-protects the
    # GNU_RELRO segment, so RELRO is full here too.
    check "static: no dynamic section, nothing bound after start-up" \
        has 'no dynamic section' "$dynamic"
fi

loads_aligned() {
    local type _offset _vaddr _paddr _filesz _memsz flags loads=0
    while read -r type _offset _vaddr _paddr _filesz _memsz flags; do
        [[ $type == LOAD ]] || continue
        ((${flags##* } % page_size == 0)) || return 1
        loads=$((loads + 1))
    done <<<"$programs"
    ((loads > 0))
}
check "loaded segments aligned for $((page_size / 1024)) KiB pages" loads_aligned

# -z separate-code: the executable segment has whole file pages of its own
# (pages of the largest size it is aligned for), so no header or data byte
# is mapped executable.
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

# The 32-bit ARM program must start on an ARMv6 core (Raspberry Pi Zero and
# 1: ARM1176, ARMv6KZ with VFPv2): the attributes the linker merged from
# every object, the C library's included, name no later architecture, no
# Thumb-2 and no floating point beyond VFPv2.
if [[ $machine == ARM ]]; then
    attributes=$(readelf -A "$binary")
    arch=$(sed -n 's/^ *Tag_CPU_arch: *//p' <<<"$attributes")
    thumb=$(sed -n 's/^ *Tag_THUMB_ISA_use: *//p' <<<"$attributes")
    fp=$(sed -n 's/^ *Tag_FP_arch: *//p' <<<"$attributes")
    echo "ARM attributes: architecture ${arch:-none}, Thumb ${thumb:-none}, floating point ${fp:-none}"
    check "ARM: built for ARMv6 or earlier" has '^(v4|v4T|v5T|v5TE|v5TEJ|v6|v6KZ|v6K)$' "$arch"
    check "ARM: no Thumb-2" lacks 'Thumb-2' "$thumb"
    check "ARM: no floating point beyond VFPv2" has '^(|VFPv1|VFPv2)$' "$fp"
fi

if [[ $linker == lld ]]; then
    comment=$(readelf -p .comment "$binary")
    check "linked by lld (.comment)" has 'Linker: .*LLD' "$comment"
fi

# checksec reads the same properties its own way; it must agree. It takes
# RELRO for full only with BIND_NOW in a dynamic section, which a program
# without one cannot carry, so for those its RELRO answer is not compared.
report=$(checksec --output=csv --file="$binary")
echo "checksec: $report"
IFS=, read -r relro _canary nx pie _ <<<"$report"
check "checksec: NX enabled" test "$nx" = "NX enabled"
if [[ $link == static-pie ]]; then
    check "checksec: full RELRO" test "$relro" = "Full RELRO"
    check "checksec: PIE enabled" test "$pie" = "PIE enabled"
else
    check "checksec: no PIE" test "$pie" = "No PIE"
fi

if ((failures > 0)); then
    echo "$binary: $failures check(s) failed"
    exit 1
fi
echo "$binary: all checks passed"
