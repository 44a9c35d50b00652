#!/usr/bin/env python3
"""Writes the order the release program's start-up path first touches its
code and data in: a symbol-ordering file for lld (link/startup.order).

It runs an UNSTRIPPED build of the same source and names each address it
touches after the symbol that holds it, so the linker can pack the pages
start-up needs next to each other:
- functions: the program runs natively, one instruction at a time under
  ptrace (x86-64), because the real start-up path depends on the machine: the
  C library picks its string functions for this CPU and registers the vDSO,
  neither of which happens the same way under valgrind;
- data: valgrind's lackey tool traces every load and store in order (and,
  on other machines than x86-64, the functions too).
Each runs twice, with no input and with a number, in one fixed empty
environment; the orders are merged, first use first.

Regenerate the file whenever the compiler or the C or C++ library changes
('make symbol-order'): a name the link no longer finds only costs speed,
never correctness, and 'make bench' says how many are still found.
"""
import argparse
import bisect
import ctypes
import os
import pathlib
import platform
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
INPUTS = [b"", b"42\n"]  # the end of input, then a number: both ways start-up goes

HEADER = """\
# lld symbol-ordering file for the release program: the functions and data its
# start-up path touches, in first-use order. Written by bench/startup_order.py
# ('make symbol-order') from {binary_name}, built with
# {compiler}
# {linker}
# Regenerate it when the compiler or the C or C++ library changes; a stale
# name costs speed only.
"""


CODE, DATA = ("FUNC", "<OS specific>: 10"), ("OBJECT",)  # 10: STT_GNU_IFUNC
SYMBOL = re.compile(r"^\s*\d+: ([0-9a-f]+)\s+(\S+)\s+(FUNC|OBJECT|TLS|NOTYPE|<OS specific>: \d+)"
                    r"\s+\S+\s+\S+\s+(\d+)\s+(\S+)$")


def symbols(binary, kinds):
    """(starts, spans): the binary's functions or data objects, by address.

    Thread-local variables are left out: their values are offsets into each
    thread's block, not addresses in the file."""
    listing = subprocess.run(["readelf", "--syms", "--wide", str(binary)], check=True,
                             capture_output=True, text=True).stdout
    spans, unsized = {}, []
    for line in listing.splitlines():
        match = SYMBOL.match(line)
        if not match or match.group(3) not in kinds:
            continue
        start, size, name = int(match.group(1), 16), int(match.group(2), 0), match.group(5)
        if size:
            spans.setdefault((start, start + size), []).append(name)
        elif kinds == CODE:
            unsized.append((start, name))  # e.g. frame_dummy from crtbegin.o
    # A function without a size runs up to the next symbol.
    sized = list(spans)
    starts = sorted({start for start, _ in sized} | {start for start, _ in unsized})
    for start, name in unsized:
        following = bisect.bisect_right(starts, start)
        if following < len(starts) and not any(s <= start < e for s, e in sized):
            spans.setdefault((start, starts[following]), []).append(name)
    ordered = sorted(spans.items())
    return [start for (start, _), _ in ordered], ordered


def entry_point(binary):
    header = subprocess.run(["readelf", "-hW", str(binary)], check=True, capture_output=True,
                            text=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)


def stepped_instructions(binary, stdin):
    """Instruction addresses in first-run order, the program running natively."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    traceme, peekuser, singlestep = 0, 3, 9
    rip_offset = 16 * 8  # struct user_regs_struct on x86-64
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(reader, 0)
            os.close(writer)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            libc.ptrace(traceme, 0, None, None)
            os.execve(str(binary), [str(binary)], {})
        finally:
            os._exit(127)
    os.close(reader)
    os.write(writer, stdin)
    os.close(writer)
    seen = {}
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
        rip = libc.ptrace(peekuser, pid, ctypes.c_void_p(rip_offset), None)
        seen.setdefault(rip & (2**64 - 1), None)
        libc.ptrace(singlestep, pid, None, None)
    return list(seen)


def lackey_accesses(binary, stdin, kinds):
    """Addresses in first-touch order under valgrind: 'I' fetches, 'LSM' data."""
    with tempfile.TemporaryDirectory() as tmp:
        trace = pathlib.Path(tmp) / "trace"
        subprocess.run(["env", "-i", "valgrind", "--tool=lackey", "--trace-mem=yes",
                        f"--log-file={trace}", str(binary)],
                       input=stdin, check=True, stdout=subprocess.DEVNULL)
        first, seen = None, {}
        with trace.open() as lines:
            for line in lines:
                match = re.match(r"^ ?([ILSM]) +([0-9a-f]+),", line)
                if match:
                    if first is None and match.group(1) == "I":
                        first = int(match.group(2), 16)
                    if match.group(1) in kinds:
                        seen.setdefault(int(match.group(2), 16), None)
        return first, list(seen)


def name_all(addresses, base, table, names):
    starts, spans = table
    for address in addresses:
        link_address = address - base
        i = bisect.bisect_right(starts, link_address) - 1
        if i >= 0 and link_address < spans[i][0][1]:
            for name in spans[i][1]:
                names.setdefault(name, None)


def order(binary):
    entry = entry_point(binary)
    code, data = symbols(binary, CODE), symbols(binary, DATA)
    functions, objects = {}, {}
    native = platform.machine() == "x86_64"
    for stdin in INPUTS:
        # The first instruction run is the entry point: that gives the load base.
        if native:
            run = stepped_instructions(binary, stdin)
            name_all(run, run[0] - entry, code, functions)
        first, touched = lackey_accesses(binary, stdin, "LSM" if native else "ILSM")
        name_all(touched, first - entry, data, objects)
        if not native:
            name_all(touched, first - entry, code, functions)
    return list(functions) + list(objects)


def tool_versions(binary):
    comment = subprocess.run(["readelf", "-p", ".comment", str(binary)], check=True,
                             capture_output=True, text=True).stdout
    found = re.findall(r"\]\s+(.*)", comment)
    compiler = next((c for c in found if c.startswith("GCC") or "clang" in c), "unknown compiler")
    linker = next((c for c in found if c.startswith("Linker")), "unknown linker")
    return compiler.strip(), linker.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", type=pathlib.Path,
                        default=ROOT / "build/bench/bench/greeting_symbols",
                        help="an unstripped build of the release program")
    parser.add_argument("--output", type=pathlib.Path, default=ROOT / "link/startup.order")
    args = parser.parse_args()
    if not args.binary.exists():
        sys.exit(f"missing {args.binary}: build it with 'cmake --build --preset bench'")

    names = order(args.binary)
    compiler, linker = tool_versions(args.binary)
    text = HEADER.format(binary_name=args.binary.name, compiler=compiler, linker=linker)
    args.output.write_text(text + "".join(f"{name}\n" for name in names))
    print(f"{args.output}: {len(names)} symbols in first-use order")


if __name__ == "__main__":
    main()
