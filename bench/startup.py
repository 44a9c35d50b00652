#!/usr/bin/env python3
"""Startup cost of the release program, side by side with its yardsticks.

Built to be believed on a busy machine:
- wall time: round after round, every program runs once, in a freshly
  shuffled order; each program's time is divided by the C yardstick's time of
  the same round, and the median and interquartile range of those ratios are
  reported. Drift in the machine's load moves both sides of a ratio alike.
- minor page faults: the kernel's count for each finished run (wait4).
- peak memory: the kernel's ru_maxrss of the finished program, started from a
  near-empty launcher process (bench/launcher.c), cross-checked with the
  resident memory read while it waits (smaps_rollup, the median of as many
  runs); the target holds the larger of the two.
- instructions: user-space instructions counted by valgrind's callgrind,
  repeatable where wall time is not.
- hyperfine gives absolute medians, one program at a time.
Every program runs with an EMPTY environment: glibc's start-up reads its
tunables from each variable (about 470 instructions apiece), so counts and
times are only comparable under one fixed environment. Standard input and
output are /dev/null: each program greets and ends at once.

No figure here decides a test: the targets are printed, met or missed.
"""
import argparse
import json
import os
import pathlib
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENVIRONMENT = {}  # the fixed environment: empty
RELEASE, YARDSTICK = "greeting (release)", "C stdio yardstick"

# Targets for the release program.
MAX_WALL_RATIO = 1.05      # paired median, times the C yardstick
MAX_EXTRA_FAULTS = 3       # minor page faults over the C yardstick's
MAX_PEAK_KIB = 600         # ru_maxrss
# Instructions of the release program before the ordered lld link (main at
# 14c6699, GCC 12.2, glibc 2.36), measured as below under the empty
# environment: it must not start doing more work.
MAX_INSTRUCTIONS = 93_494


def programs(build):
    return {
        RELEASE: ROOT / "build/release/greeting",
        YARDSTICK: build / "bench/yardstick",
        "greeting, dynamic": build / "bench/greeting_dynamic",
        "/bin/true": pathlib.Path("/bin/true"),
    }


def run_once(path, null):
    """Wall time in seconds and minor faults of one run of the program."""
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1)]
    start = time.perf_counter()
    pid = os.posix_spawn(str(path), [str(path)], ENVIRONMENT, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{path} failed: status {status}")
    return elapsed, usage.ru_minflt


def paired_rounds(progs, rounds, warmup):
    """Per program: wall times and fault counts, one per round, in round order."""
    times = {name: [] for name in progs}
    faults = {name: [] for name in progs}
    order = list(progs.items())
    null = os.open(os.devnull, os.O_RDWR)
    try:
        for round_number in range(warmup + rounds):
            random.shuffle(order)
            for name, path in order:
                elapsed, minflt = run_once(path, null)
                if round_number >= warmup:
                    times[name].append(elapsed)
                    faults[name].append(minflt)
    finally:
        os.close(null)
    return times, faults


def quartiles(values):
    q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, median, q3


def peak_kib(launcher, path, runs):
    """Median ru_maxrss (KiB) of the finished program, started from the launcher."""
    if launcher is None or not launcher.exists():
        return None
    peaks = []
    null = os.open(os.devnull, os.O_RDWR)
    try:
        for _ in range(runs):
            reader, writer = os.pipe()
            actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                       (os.POSIX_SPAWN_DUP2, writer, 3)]
            pid = os.posix_spawn(str(launcher), [str(launcher), str(path)], ENVIRONMENT,
                                 file_actions=actions)
            os.close(writer)
            with os.fdopen(reader, "rb") as account:
                data = account.read()
            os.waitpid(pid, 0)
            # struct rusage: two timevals, then ru_maxrss as the fifth long.
            peaks.append(struct.unpack("18q", data)[4])
    finally:
        os.close(null)
    return statistics.median(peaks)


def blocked_reading_stdin(pid):
    try:
        fields = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0


def waiting_memory_kib(path, runs):
    """Median resident and written (anonymous) KiB, read from
    /proc/PID/smaps_rollup while the program waits for input. The kernel
    walks the page tables for it, so each reading is exact, where ru_maxrss
    is summed from per-CPU counters folded in batches. The resident figure
    still moves from run to run: the kernel maps ahead of a fault the file
    pages it holds in large folios (fault-around), more or fewer of them as
    the randomized load address falls; the written pages do not move."""
    resident, written = [], []
    for _ in range(runs):
        process = subprocess.Popen([str(path)], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, env=ENVIRONMENT)
        try:
            deadline = time.monotonic() + 30
            while not blocked_reading_stdin(process.pid):
                if process.poll() is not None or time.monotonic() > deadline:
                    return None  # it does not wait (e.g. /bin/true)
                time.sleep(0.001)
            rollup = pathlib.Path(f"/proc/{process.pid}/smaps_rollup").read_text()
            fields = dict(re.findall(r"^(\w+):\s+(\d+) kB", rollup, re.MULTILINE))
            resident.append(int(fields["Rss"]))
            written.append(int(fields["Anonymous"]))
        finally:
            process.stdin.close()
            process.wait()
    return statistics.median(resident), statistics.median(written)


def instructions(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "callgrind.out"
        subprocess.run(["env", "-i", "valgrind", "--tool=callgrind",
                        f"--callgrind-out-file={out}", str(path)],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        match = re.search(r"^summary:\s+(\d+)", out.read_text(), re.MULTILINE)
        return int(match.group(1))


def hyperfine_medians(progs, runs, warmup):
    with tempfile.TemporaryDirectory() as tmp:
        export = pathlib.Path(tmp) / "times.json"
        command = ["env", "-i", "hyperfine", "--shell=none", "--style=basic",
                   f"--warmup={warmup}", f"--runs={runs}", f"--export-json={export}"]
        for name, path in progs.items():
            command += ["--command-name", name, str(path)]
        print("$", " ".join(command), flush=True)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        results = json.loads(export.read_text())["results"]
    return {r["command"]: r["median"] for r in results}


def ordering_found(symbols_build, order_file):
    """(found, listed): names of the ordering file that the link still has."""
    if not symbols_build.exists():
        return None
    listed = [line.strip() for line in order_file.read_text().splitlines()
              if line.strip() and not line.startswith("#")]
    table = subprocess.run(["nm", "--defined-only", str(symbols_build)], check=True,
                           capture_output=True, text=True).stdout
    defined = {line.split()[-1] for line in table.splitlines() if line.strip()}
    return sum(name in defined for name in listed), len(listed)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build/bench")
    parser.add_argument("--rounds", type=int, default=500, help="paired rounds (default 500)")
    parser.add_argument("--warmup", type=int, default=20, help="rounds thrown away first")
    parser.add_argument("--memory-runs", type=int, default=51)
    parser.add_argument("--hyperfine-runs", type=int, default=300)
    args = parser.parse_args()

    progs = programs(args.build)
    for path in progs.values():
        if not path.exists():
            sys.exit(f"missing {path}: run 'make bench'")

    load = os.getloadavg()[0]
    print(f"machine: {os.cpu_count()} cores, load average {load:.2f} at the start")
    print(f"paired rounds: {args.rounds} (after {args.warmup} warm-up rounds), "
          f"each program once per round in shuffled order, empty environment", flush=True)
    times, faults = paired_rounds(progs, args.rounds, args.warmup)
    absolute = hyperfine_medians(progs, args.hyperfine_runs, args.warmup)
    launcher = args.build / "bench/launcher"

    rows = {}
    for name, path in progs.items():
        ratios = [mine / theirs for mine, theirs in zip(times[name], times[YARDSTICK])]
        rows[name] = {
            "ratio": quartiles(ratios),
            "paired_ms": statistics.median(times[name]) * 1e3,
            "hyperfine_ms": absolute[name] * 1e3,
            "faults": statistics.median(faults[name]),
            "peak": peak_kib(launcher, path, args.memory_runs),
            "waiting": waiting_memory_kib(path, args.memory_runs),
            "instructions": instructions(path),
        }

    print(f"\n{'program':<20}{'vs C (paired)':>14}{'IQR':>14}{'wall':>10}{'hyperfine':>11}"
          f"{'faults':>8}{'peak RSS':>10}{'waiting':>16}{'instructions':>14}")
    for name, row in rows.items():
        q1, median, q3 = row["ratio"]
        peak = f"{row['peak']:.0f} KiB" if row["peak"] is not None else "-"
        waiting = "-"
        if row["waiting"] is not None:
            waiting = f"{row['waiting'][0]:.0f} ({row['waiting'][1]:.0f}) KiB"
        print(f"{name:<20}{median:>13.3f}x{q1:>7.3f}-{q3:.3f}{row['paired_ms']:>8.3f}ms"
              f"{row['hyperfine_ms']:>9.3f}ms{row['faults']:>8.0f}{peak:>10}{waiting:>16}"
              f"{row['instructions']:>14,}")
    print("(wall: median of the paired runs, spawn to exit as seen from Python; peak RSS:\n"
          " median ru_maxrss of the finished run; waiting: median resident (written) memory\n"
          " read from smaps_rollup while it waits for input; "
          f"load average {os.getloadavg()[0]:.2f} at the end)")

    release, yardstick = rows[RELEASE], rows[YARDSTICK]
    checks = [
        ("wall time vs C, paired median", release["ratio"][1], MAX_WALL_RATIO, "{:.3f}x"),
        ("minor page faults", release["faults"], yardstick["faults"] + MAX_EXTRA_FAULTS, "{:.0f}"),
        ("peak resident memory KiB",
         max(filter(None, (release["peak"], (release["waiting"] or (None,))[0])), default=None),
         MAX_PEAK_KIB, "{:.0f}"),
        ("user-space instructions", release["instructions"], MAX_INSTRUCTIONS, "{:,}"),
    ]
    print()
    for label, value, limit, form in checks:
        if value is None:
            print(f"{label:<32} {'-':>10}  not measured here")
            continue
        verdict = "met" if value <= limit else "MISSED"
        print(f"{label:<32} {form.format(value):>10}  target <= {form.format(limit)}: {verdict}")

    found = ordering_found(args.build / "bench/greeting_symbols", ROOT / "link/startup.order")
    if found is not None:
        hint = "" if found[0] == found[1] else " (regenerate it: make symbol-order)"
        print(f"\nordering file: the link found {found[0]} of its {found[1]} names{hint}")
    dynamic = rows["greeting, dynamic"]
    print(f"dynamic build / release: {dynamic['ratio'][1] / release['ratio'][1]:.2f}x wall time, "
          f"{dynamic['instructions'] / release['instructions']:.1f}x instructions")


if __name__ == "__main__":
    main()
