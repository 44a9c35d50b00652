#!/usr/bin/env bash
# Checks the Linux release program, and every object its link put into it,
# for the hardening its processor's row below says it has.
#   check_elf.sh --map=LINK_MAP --ordered-link=1|0 --compile-commands=FILE
#                --probe=SOURCE --work=DIR PROGRAM OBJECT...
# LINK_MAP: the map the program's link wrote (cmake/Hardening.cmake).
# --ordered-link: whether the build asked for lld's ordered link
# (GREETING_ORDERED_LINK); the linker expected is then the row's, whatever
# the build's try-outs gave. OBJECT...: the program's own objects. The probe
# (tests/binary/hardening_probe.cpp) is compiled, into DIR (emptied first), by
# the command that compiled each of them, which the build's compile
# database (FILE) records (compile_like.py).
# What depends on the processor is read from the file itself (its ELF class
# and machine, below); a machine not listed there is an error, not taken for
# another.
set -euo pipefail
export LC_ALL=C
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"

map='' ordered_link='' database='' probe='' work=''
while [[ ${1:-} == --* ]]; do
    case $1 in
    --map=*) map=${1#*=} ;;
    --ordered-link=*) ordered_link=${1#*=} ;;
    --compile-commands=*) database=${1#*=} ;;
    --probe=*) probe=${1#*=} ;;
    --work=*) work=${1#*=} ;;
    *) echo "FAIL: unknown option $1" && exit 2 ;;
    esac
    shift
done
if [[ -z $map || ! $ordered_link =~ ^[01]$ || -z $database || -z $probe || -z $work || $# -lt 2 ]]; then
    echo "usage: check_elf.sh --map=LINK_MAP --ordered-link=1|0 --compile-commands=FILE" \
        "--probe=SOURCE --work=DIR PROGRAM OBJECT..."
    exit 2
fi
fresh_folder "$work"
binary=$1
shift
# As the link map names them: CMake names an object .../greeting.dir/./greeting.cpp.o.
mapfile -t objects < <(realpath -ms -- "$@")

# Passes when no input offends; else names them (the first ten).
none_of() { # description, offending inputs (one a line, with why)
    if [[ -z $2 ]]; then
        pass "$1"
        return
    fi
    fail "$1; not so for $(wc -l <<<"$2"):"
    head -n 10 <<<"$2" | sed 's/^/      /'
}

header=$(readelf -hW "$binary")
programs=$(readelf -lW "$binary")
dynamic=$(readelf -dW "$binary")
sections=$(readelf -SW "$binary")
notes=$(readelf -nW "$binary")
comment=$(readelf -p .comment "$binary")

has() { grep -Eq -- "$1" <<<"$2"; }   # pattern, text
lacks() { ! has "$@"; }
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }

# One row per machine: what its program must have, and why where it cannot
# have something.
#   page_size  the largest page size its Linux kernels run with: every
#              loaded segment must be aligned for it, or the program does
#              not start on them.
#   link       how Debian's glibc for it lets a static program be linked:
#              static-pie (position-independent, so ASLR moves it) or, where
#              glibc has no static-pie start-up (rcrt1.o), -static at a
#              fixed address.
#   linker     what the ordered link gives it (the default link: GNU ld).
#   relr_by    the linkers that pack a static-pie program's relative
#              relocations (RELR); a program at a fixed address has none.
#   cfi        the control-flow protection every object of the program's
#              own carries in .note.gnu.property, as readelf names it; empty
#              where GCC 12 has none (32-bit ARM before Armv8.1-M, RISC-V).
#   cfi_unmarked  the library inputs that lack it (extended regex on their
#              paths): the linker marks the program only when every input
#              is marked, so while one of these is in, the program is not.
#   probed     the probe's functions whose stack GCC probes with
#              -fstack-clash-protection: a frame larger than a page
#              (LargeFrameProbe), one sized at run time (RunTimeFrameProbe).
class=$(field Class)
machine=$(field Machine)
case "$class/$machine" in
"ELF64/Advanced Micro Devices X86-64")
    page_size=4096 link=static-pie linker=lld relr_by='lld|GNU ld'
    probed='LargeFrameProbe RunTimeFrameProbe'
    # CET: indirect branch tracking and shadow stack (-fcf-protection).
    # Debian 12 builds glibc 2.36 without CET: no member of its libc.a and
    # none of its start files is marked, so the program is not, and runs
    # without CET. GCC's libstdc++.a, libgcc and crtbegin/crtend are marked.
    cfi='x86 feature: IBT, SHSTK'
    cfi_unmarked='/libc\.a\(|/(rcrt1|crti|crtn)\.o$'
    ;;
"ELF64/AArch64")
    # arm64 kernels run with 4, 16 or 64 KiB pages (64 on many servers).
    # GNU ld 2.40 packs no relative relocations for arm64.
    page_size=65536 link=static-pie linker=lld relr_by=lld
    probed='LargeFrameProbe RunTimeFrameProbe'
    # Branch targets (BTI) and signed return addresses (PAC), from
    # -mbranch-protection=standard. Debian 12 builds neither glibc nor GCC's
    # runtime (libstdc++.a, libgcc, crtbegin/crtend) with them, so the
    # program is not marked BTI and its code is not mapped as guarded pages;
    # only the program's own functions sign their return addresses.
    cfi='AArch64 feature: BTI, PAC'
    cfi_unmarked='/(libc|libstdc\+\+|libgcc|libgcc_eh)\.a\(|/(rcrt1|crti|crtn|crtbeginS|crtendS)\.o$'
    ;;
# 32-bit ARM programs run on 32-bit kernels (4 KiB pages) and on arm64
# kernels (Raspberry Pi OS 32-bit can boot one on a Pi 4 or 5), whose pages
# may be larger: aligned as for arm64, the program starts on any of them.
"ELF32/ARM")
    page_size=65536 link=static linker=lld relr_by='' cfi='' cfi_unmarked=''
    probed='LargeFrameProbe RunTimeFrameProbe'
    ;;
# lld 14 cannot link RISC-V objects left for the linker to relax, as
# glibc's static archives are (toolchains/riscv64-linux-gnu.cmake). GCC 12
# probes only run-time allocations on RISC-V; large fixed frames came in
# GCC 14.
"ELF64/RISC-V")
    page_size=4096 link=static linker='GNU ld' relr_by='' cfi='' cfi_unmarked=''
    probed='RunTimeFrameProbe'
    ;;
*)
    fail "$binary is built for $class $machine, which this check does not know: add its row here"
    finish "$binary"
    ;;
esac
expected_linker='GNU ld'
if ((ordered_link)); then
    expected_linker=$linker
fi
echo "$binary: $class $machine, expected $link, linked by $expected_linker," \
    "segments aligned for $((page_size / 1024)) KiB pages"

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
    if [[ $expected_linker =~ ^($relr_by)$ ]]; then
        check "packed relative relocations (RELR)" has '\(RELR\)' "$dynamic"
    fi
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

# The linker: lld names itself in .comment; GNU ld writes nothing there, and
# is told by the heading of its map.
found_linker=unknown
if has 'Linker: .*LLD' "$comment"; then
    found_linker=lld
elif [[ -f $map ]] && grep -qx 'Linker script and memory map' "$map"; then
    found_linker='GNU ld'
fi
check "linked by $expected_linker: found $found_linker" test "$found_linker" = "$expected_linker"

# The program's own code, from its objects (the program is stripped, so no
# tool reading it alone can see these). -fstack-protector-strong guards
# main, whose reply has its address taken: a guarded function calls
# __stack_chk_fail when its canary was overwritten. Debian 12 builds glibc
# with the stack protector too, GCC's libstdc++.a without it.
undefined() { # object: the symbols it calls or uses from elsewhere
    readelf -sW "$1" | awk '$7 == "UND" && $8 != "" { print $8 }'
}
own_undefined=$(for object in "${objects[@]}"; do undefined "$object"; done)
check "stack protector: the program's own code checks its canary (__stack_chk_fail)" \
    has '^__stack_chk_fail$' "$own_undefined"
# greeting.cpp makes no call that _FORTIFY_SOURCE checks, nor any that
# _GLIBCXX_ASSERTIONS checks, and its frame is too small to be probed
# (except on 32-bit ARM); Debian 12 builds neither glibc nor libstdc++.a
# with these. The probe, compiled by the command of each of the program's
# own objects, shows each flag at work there.
code_of() { # object, function: the bytes of the function's section
    local section
    section=$(readelf -SW "$1" | grep -o "\.text\.[^ ]*$2[^ ]*" | head -n 1)
    [[ -n $section ]] && readelf -x "$section" "$1" | tail -n +3
}
differs() { # object, other object, function: its code is not the same in both
    local one other
    one=$(code_of "$1" "$3") && other=$(code_of "$2" "$3") && [[ $one != "$other" ]]
}
compile_like() { # object, output, extra flags...
    python3 "$(dirname "$0")/compile_like.py" "$database" "$1" "$probe" "$2" \
        -ffunction-sections "${@:3}" >>"$work/compile.log" 2>&1
}
for object in "${objects[@]}"; do
    name=${object##*/}
    probed_object=$work/${name%.o}-probe.o
    unprobed_object=$work/${name%.o}-no-clash-protection.o
    if ! compile_like "$object" "$probed_object" ||
        ! compile_like "$object" "$unprobed_object" -fno-stack-clash-protection; then
        cat "$work/compile.log"
        fail "$name: the probe compiled by its command"
        continue
    fi
    probe_undefined=$(undefined "$probed_object")
    check "$name: fortified: a copy of unknown length, compiled by its command, calls __memcpy_chk" \
        has '^__memcpy_chk$' "$probe_undefined"
    check "$name: library assertions: a vector's index, compiled by its command, is checked" \
        has '__glibcxx_assert_fail' "$probe_undefined"
    for function in $probed; do
        check "$name: stack clash protection: $function, compiled by its command, probes its stack" \
            differs "$probed_object" "$unprobed_object" "$function"
    done
done

# Every object and archive member the link map names. GNU ld's map names
# every one it loaded, lld's those that put a section into the program (a
# member whose every section --gc-sections dropped puts nothing in it).
# Library paths are absolute; the relative ones are the program's objects.
if [[ ! -s $map ]]; then
    fail "no link map at $map (cmake/Hardening.cmake has the link write one)"
    finish "$binary"
fi
mapfile -t named < <(awk '{
    for (i = 1; i <= NF; i++) {
        name = $i
        sub(/:\(.*$/, "", name)
        if (name ~ /^[^():*?]+\.(o|a\([^()]+\))$/) print name
    }
}' "$map" | sort -u)
inputs=() strays=()
for name in "${named[@]}"; do
    if [[ $name != /* ]]; then
        for object in "${objects[@]}"; do
            [[ $object == */"$name" ]] && name=$object
        done
        if [[ $name != /* ]]; then
            strays+=("$name")
            continue
        fi
    fi
    inputs+=("$name")
done
none_of "link map: every relative path is one of the program's objects" \
    "$(printf '%s\n' "${strays[@]}" | sed '/^$/d')"
input_list=$(printf '%s\n' "${inputs[@]}")
missing_own=$(for object in "${objects[@]}"; do
    grep -Fxq -- "$object" <<<"$input_list" || echo "$object"
done)
none_of "link map: names every object of the program's own" "$missing_own"

# readelf's answer for every input, a line at a time as "INPUT<TAB>LINE":
# one readelf per object or archive, whose members it heads "File: ...".
files=$(printf '%s\n' "${inputs[@]}" | sed 's/(.*)$//' | sort -u)
answers() { # readelf option
    local file
    while read -r file; do
        readelf "$1" -W "$file" | awk -v name="$file" '
            BEGIN { print name "\t" }
            /^File: / { name = substr($0, 7) }
            { print name "\t" $0 }'
    done <<<"$files" | awk -F'\t' 'NR == FNR { wanted[$0]; next } $1 in wanted' \
        <(printf '%s\n' "${inputs[@]}") -
}
unread=$(comm -23 <(printf '%s\n' "${inputs[@]}" | sort -u) <(answers -h | cut -f1 | sort -u))
none_of "link map: readelf reads each of its ${#inputs[@]} objects and archive members" "$unread"

if [[ -n $cfi ]]; then
    marked=$(answers -n | awk -F'\t' -v feature="$cfi" 'index($0, feature) { print $1 }' | sort -u)
    unmarked=$(comm -23 <(printf '%s\n' "${inputs[@]}" | sort -u) <(printf '%s\n' "$marked"))
    own_unmarked=$(grep -Fx -f <(printf '%s\n' "${objects[@]}") <<<"$unmarked" || true)
    none_of "control flow: the program's own objects marked '$cfi'" "$own_unmarked"
    library_unmarked=$(grep -Fxv -f <(printf '%s\n' "${objects[@]}") <<<"$unmarked" | sed '/^$/d' || true)
    none_of "control flow: the libraries' inputs not marked '$cfi' are those the row names" \
        "$(grep -Ev -- "$cfi_unmarked" <<<"$library_unmarked" || true)"
    if [[ -z $library_unmarked ]]; then
        check "control flow: every input marked, so is the program ('$cfi')" has "$cfi" "$notes"
    else
        unmarked="$(wc -l <<<"$library_unmarked") library inputs unmarked"
        unmarked+=" (as $(head -n 1 <<<"$library_unmarked")), so the program is not"
        check "control flow: $unmarked" lacks "$cfi" "$notes"
    fi
fi

# The 32-bit ARM program must start on an ARMv6 core (Raspberry Pi Zero and
# 1: ARM1176, ARMv6KZ with VFPv2): no object in it, the C library's
# included, is built for a later architecture, for Thumb-2 or for floating
# point beyond VFPv2. Read from each input: lld keeps the first input's
# attributes (the C library's start file), merging none.
if [[ $machine == ARM ]]; then
    offending=$(answers -A | awk -F'\t' '
        NR == FNR { order[++n] = $0; next }
        {
            line = substr($0, length($1) + 2)
            sub(/^ +/, "", line)
            if (sub(/^Tag_CPU_arch: /, "", line)) arch[$1] = line
            else if (sub(/^Tag_THUMB_ISA_use: /, "", line)) thumb[$1] = line
            else if (sub(/^Tag_FP_arch: /, "", line)) fp[$1] = line
        }
        END {
            for (i = 1; i <= n; i++) {
                f = order[i]
                a = (f in arch) ? arch[f] : "none"
                seen[a]++
                if (a !~ /^(v4|v4T|v5T|v5TE|v5TEJ|v6|v6KZ|v6K)$/) print "arch\t" f ": " a
                if (thumb[f] ~ /Thumb-2/) print "thumb\t" f ": " thumb[f]
                if ((f in fp) && fp[f] !~ /^(VFPv1|VFPv2)$/) print "fp\t" f ": " fp[f]
            }
            for (a in seen) print "seen\t" a " (" seen[a] ")"
        }' <(printf '%s\n' "${inputs[@]}") -)
    of() { sed -n "s/^$1\t//p" <<<"$offending"; }
    echo "ARM: architectures of the inputs: $(of seen | sort | paste -sd ' ')"
    none_of "ARM: every input built for ARMv6 or earlier (Tag_CPU_arch)" "$(of arch)"
    none_of "ARM: no input built for Thumb-2" "$(of thumb)"
    none_of "ARM: no input with floating point beyond VFPv2" "$(of fp)"
fi

# checksec reads the same properties its own way; it must agree. It takes
# RELRO for full only with BIND_NOW in a dynamic section, which a program
# without one cannot carry, so for those its RELRO answer is not compared;
# its canary answer looks for a symbol the stripped program no longer has.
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

finish "$binary"
