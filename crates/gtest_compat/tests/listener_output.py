"""Runs a front-end program whose listener writes as each test starts
(LISTENERS_LOUD=1) under the harness's JSON Lines report, and checks that
what the listener wrote reached the process's standard output once per test
that ran (and for no test that was not reported), and never into a test's
captured output.

Usage: listener_output.py PROGRAM [ARG]...
"""

import json
import os
import subprocess
import sys

HEARD = "heard the start of "


def main():
    program, args = sys.argv[1], sys.argv[2:]
    env = dict(os.environ, LISTENERS_LOUD="1", SERVICE_TEST_UNSTABLE="1")
    run = subprocess.run([program, "-Z", "unstable-options", "--format", "json", *args], env=env,
                         capture_output=True, text=True, timeout=120)
    # A skipped test ran, and is reported as ignored, as a disabled one is.
    problems, ran, reported, heard = [], set(), set(), set()
    for line in run.stdout.splitlines():
        if line.startswith(HEARD):
            heard.add(line[len(HEARD):])
            continue
        try:
            event = json.loads(line)
        except json.JSONDecodeError:
            continue
        if event.get("type") == "test" and event.get("event") in ("ok", "failed", "ignored"):
            reported.add(event["name"])
            if event["event"] != "ignored":
                ran.add(event["name"])
            if HEARD in event.get("stdout", ""):
                problems.append(f"{event['name']}: its captured output holds the listener's")
    if not ran <= heard <= reported:
        problems.append(f"the listener's lines name {sorted(heard)}, the tests that ran were "
                        f"{sorted(ran)}")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(ran)} tests, each heard on standard output")
    return 0


if __name__ == "__main__":
    sys.exit(main())
