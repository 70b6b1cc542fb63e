"""Runs one program of tests built twice, against the front end and against
GoogleTest itself, with the same GoogleTest flags, and compares their console
reports line for line: one test at a time in GoogleTest's order, and with the
front end's default threads as the same lines in any order (suites come as
they end there). Times are left out, and the line GoogleTest's own main
prints first.

Usage: console_with_reference.py FRONT_END REFERENCE [GTEST_FLAG]...
"""

import difflib
import re
import subprocess
import sys

TIME = re.compile(r" \(\d+ ms( total)?\)")


def report(program, args):
    run = subprocess.run([program, "--gtest_color=no", *args], capture_output=True, text=True,
                         timeout=120)
    lines = [TIME.sub("", line) for line in run.stdout.splitlines()]
    return run.returncode, [line for line in lines if not line.startswith("Running main() from")]


def main():
    front_end, reference, flags = sys.argv[1], sys.argv[2], sys.argv[3:]
    status, wanted = report(reference, flags)
    problems = []
    got_status, got = report(front_end, flags + ["--test-threads", "1"])
    if got != wanted:
        problems.append("one thread:\n" + "\n".join(
            difflib.unified_diff(wanted, got, "GoogleTest", "front end", lineterm="")))
    if got_status != status:
        problems.append(f"exit status {got_status}, GoogleTest's {status}")
    _, parallel = report(front_end, flags)
    if sorted(parallel) != sorted(wanted):
        problems.append("default threads: the lines differ from GoogleTest's")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
