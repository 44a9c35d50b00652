#!/usr/bin/env python3
"""Judges the black-box runner's result against a control program: every case
that checks waiting (the runner records checks_waiting for it) must have
failed, for the reason that control shows. A case that passed, or failed for
another reason, fails the judgement; so does a result with no such case.

    check_control.py --control ends|reads_elsewhere OUT
    check_control.py --control ends|reads_elsewhere [--shards N] OUT -- RUNNER [OPTIONS...]

OUT names the shards' outputs and results, OUT-<i>.log and OUT-<i>.json
(../blackbox/shards.sh). Given a runner command, the shards run first.
"""
import argparse
import ctypes
import glob
import json
import os
import signal
import subprocess
import sys

# What the runner says when it judges that a program does not wait
# (tests/blackbox/program_under_test.cpp), for each control: every case that
# checks waiting must fail with it.
REASONS = {
    # Greets and ends at once.
    "ends": "without waiting for input",
    # Greets, then blocks in a read of a pipe of its own, until the
    # patience (shortened for this run) is over.
    "reads_elsewhere": "not waiting for input: ",
}
# What at least one case must have seen of that control, so that the run
# proves the point: the runner saw the read and told it from a read of the
# program's input. (Under a loaded emulator a case may run out of its
# shortened patience before the control even reaches its read; that case
# still fails, for the same reason.)
SEEN = {"reads_elsewhere": "which is not its standard input"}
SHARDS_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox",
                             "shards.sh")


def cases(results):
    for result in results:
        for suite in result.get("testsuites", []):
            for case in suite.get("testsuite", []):
                yield f"{suite['name']}.{case['name']}", case


def die_with_parent():
    """Ends this process, and so the shards it runs, when whoever started it
    (CTest) ends, even if it is killed."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)
    if os.getppid() == 1:
        sys.exit("check_control.py: started by a process that is gone")


def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--control", required=True, choices=sorted(REASONS))
    parser.add_argument("--shards", type=int)
    parser.add_argument("out")
    parser.add_argument("command", nargs="*")
    args = parser.parse_args()
    reason = REASONS[args.control]

    if args.command:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        for old in glob.glob(f"{glob.escape(args.out)}-*.*"):
            os.remove(old)
        # The runner fails these cases, as it should: its status says nothing here.
        subprocess.run(["bash", SHARDS_SCRIPT, str(args.shards or 1), args.out] + args.command,
                       check=False)

    # Every shard that ran (shards.sh keeps each one's output) left a result.
    logs = sorted(glob.glob(f"{glob.escape(args.out)}-*.log"))
    files = [log[: -len(".log")] + ".json" for log in logs]
    missing = [path for path in files if not os.path.exists(path)]
    if not logs or missing:
        print(f"FAIL: shards without a result: {', '.join(missing) or args.out + '-*'}")
        return 1
    results = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            results.append(json.load(f))

    judged = 0
    wrong = []
    for name, case in cases(results):
        if case.get("checks_waiting") != "yes":
            continue
        judged += 1
        messages = [failure.get("failure", "") for failure in case.get("failures", [])]
        if not messages:
            wrong.append(f"{name}: passed against a program that does not wait")
        elif not any(reason in message for message in messages):
            said = " | ".join(m.replace("\n", " ") for m in messages)
            wrong.append(f"{name}: failed, but not for the control's reason: {said}")
    others = sum(1 for _ in cases(results)) - judged
    # The point of the control, seen in how many cases.
    point = SEEN.get(args.control, reason)
    shown = sum(1 for _, case in cases(results)
                if any(point in f.get("failure", "") for f in case.get("failures", [])))
    if judged and not shown:
        wrong.append(f"no case saw what shows the point of this control: '{point}'")
    if judged == 0:
        print(f"FAIL: no case that checks waiting ran against the control '{args.control}' "
              f"({len(files)} result file(s) at {args.out}-*.json)")
        return 1
    for line in wrong:
        print(f"FAIL: {line}")
    if wrong:
        print(f"FAIL: the control '{args.control}' shows {len(wrong)} problem(s) among the "
              f"{judged} cases that check waiting (expected reason: '{reason}')")
        return 1
    print(f"ok: all {judged} cases that check waiting failed the control '{args.control}' with "
          f"'{reason}', {shown} of them seeing '{point}' ({others} other case(s) ran, not judged)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
