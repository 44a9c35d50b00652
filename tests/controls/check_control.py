#!/usr/bin/env python3
"""Judges a run of the black-box runner against a control program: every case
that checks waiting (the runner records checks_waiting for it) must have
failed for the control's reason, and at least one must have seen what shows
the control's point. The runner itself knows both (it was told --control)
and records them per case as control_reason and control_point; this only
gathers them from every shard's result. A case that passed, or failed for
another reason, fails the judgement; so does a result with no such case.

    check_control.py OUT
    check_control.py [--shards N] OUT -- RUNNER --control=NAME [OPTIONS...]

OUT names the shards' outputs and results, OUT-<i>.log and OUT-<i>.json
(../blackbox/shards.sh). Given a runner command, the shards run first.
"""
import argparse
import glob
import json
import os
import subprocess
import sys

SHARDS_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox",
                             "shards.sh")


def cases(results):
    for result in results:
        for suite in result.get("testsuites", []):
            for case in suite.get("testsuite", []):
                yield f"{suite['name']}.{case['name']}", case


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shards", type=int, default=1)
    parser.add_argument("out")
    parser.add_argument("command", nargs="*")
    args = parser.parse_args()

    if args.command:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        for old in glob.glob(f"{glob.escape(args.out)}-*.*"):
            os.remove(old)
        # The runner fails these cases, as it should: its status says nothing
        # here. The shards end with this script (shards.sh's own rule).
        subprocess.run(["setpriv", "--pdeathsig", "KILL", "--", "bash", SHARDS_SCRIPT,
                        str(args.shards), args.out] + args.command, check=False)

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

    judged = shown = 0
    wrong = []
    for name, case in cases(results):
        if case.get("checks_waiting") != "yes":
            continue
        judged += 1
        failures = [f.get("failure", "").replace("\n", " ") for f in case.get("failures", [])]
        if not failures:
            wrong.append(f"{name}: passed against a program that does not wait")
        elif case.get("control_reason") != "yes":
            wrong.append(f"{name}: failed, but not for the control's reason: "
                         + " | ".join(failures))
        shown += case.get("control_point") == "yes"
    others = sum(1 for _ in cases(results)) - judged
    if judged == 0:
        print(f"FAIL: no case that checks waiting ran against the control "
              f"({len(files)} result file(s) at {args.out}-*.json)")
        return 1
    if not shown:
        wrong.append("no case saw what shows the point of this control")
    for line in wrong:
        print(f"FAIL: {line}")
    if wrong:
        print(f"FAIL: the control shows {len(wrong)} problem(s) among the {judged} cases that "
              "check waiting")
        return 1
    print(f"ok: all {judged} cases that check waiting failed the control for its reason, {shown} "
          f"of them seeing its point ({others} other case(s) ran, not judged)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
