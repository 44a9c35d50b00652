#!/usr/bin/env python3
"""Startup cost of the release program, side by side with its yardsticks.

Wall time comes from hyperfine (medians over many runs after a warm-up),
user-space instructions from valgrind's callgrind (repeatable where wall time
is not), peak memory from the kernel's high-water mark (VmHWM) read while the
program waits for input.
"""
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Targets for the release program.
MAX_WALL_RATIO = 1.10       # times the C yardstick's median
MAX_INSTRUCTIONS = 120_000  # user-space, whole process
MAX_PEAK_KIB = 1536         # 1.5 MiB


def programs(build):
    return [
        ("greeting (release)", ROOT / "build/release/greeting"),
        ("C stdio yardstick", build / "bench/yardstick"),
        ("greeting, dynamic", build / "bench/greeting_dynamic"),
        ("/bin/true", pathlib.Path("/bin/true")),
    ]


def wall_times(progs, runs, warmup):
    with tempfile.TemporaryDirectory() as tmp:
        export = pathlib.Path(tmp) / "times.json"
        command = ["hyperfine", "--shell=none", "--style=basic", f"--warmup={warmup}",
                   f"--runs={runs}", f"--export-json={export}"]
        for name, path in progs:
            command += ["--command-name", name, str(path)]
        print("$", " ".join(command), flush=True)
        # hyperfine gives each run an empty standard input: the programs
        # greet and end at once.
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        results = json.loads(export.read_text())["results"]
    return {r["command"]: r["median"] for r in results}


def instructions(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", str(path)],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        match = re.search(r"^summary:\s+(\d+)", out.read_text(), re.MULTILINE)
        return int(match.group(1))


def blocked_reading_stdin(pid):
    try:
        fields = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0


def peak_kib(path):
    """The process's resident high-water mark, read while it waits for input."""
    process = subprocess.Popen([str(path)], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not blocked_reading_stdin(process.pid):
            if process.poll() is not None or time.monotonic() > deadline:
                return None  # it does not wait (e.g. /bin/true)
            time.sleep(0.001)
        status = pathlib.Path(f"/proc/{process.pid}/status").read_text()
        return int(re.search(r"^VmHWM:\s+(\d+) kB", status, re.MULTILINE).group(1))
    finally:
        process.stdin.close()
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build/bench")
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--warmup", type=int, default=50)
    args = parser.parse_args()

    progs = programs(args.build)
    for _, path in progs:
        if not path.exists():
            sys.exit(f"missing {path}: run 'make bench'")

    medians = wall_times(progs, args.runs, args.warmup)
    yardstick = medians["C stdio yardstick"]

    print(f"\n{'program':<22}{'median':>10}{'vs C':>8}{'instructions':>15}{'peak RSS':>12}")
    rows = {}
    for name, path in progs:
        count = instructions(path)
        peak = peak_kib(path)
        rows[name] = (medians[name], count, peak)
        peak_text = f"{peak} KiB" if peak is not None else "-"
        print(f"{name:<22}{medians[name] * 1e3:>8.3f}ms{medians[name] / yardstick:>7.2f}x"
              f"{count:>15,}{peak_text:>12}")

    median, count, peak = rows["greeting (release)"]
    checks = [
        ("wall time vs C yardstick", median / yardstick, MAX_WALL_RATIO, "{:.2f}x"),
        ("user-space instructions", count, MAX_INSTRUCTIONS, "{:,}"),
        ("peak resident memory KiB", peak, MAX_PEAK_KIB, "{:,}"),
    ]
    print()
    for label, value, limit, form in checks:
        verdict = "met" if value is not None and value <= limit else "MISSED"
        print(f"{label:<26} {form.format(value):>10}  target <= {form.format(limit)}: {verdict}")
    dynamic = rows["greeting, dynamic"]
    print(f"\ndynamic build / release: {dynamic[0] / median:.2f}x wall time, "
          f"{dynamic[1] / count:.1f}x instructions")


if __name__ == "__main__":
    main()
