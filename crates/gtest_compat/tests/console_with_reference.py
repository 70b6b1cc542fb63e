"""Runs one program of tests built twice, against the front end and against
GoogleTest itself, with the same arguments, and compares their console
reports.

By default the arguments are GoogleTest flags and the reports are compared
line for line: one test at a time in GoogleTest's order, and with the front
end's default threads as the same lines in any order (suites come as they
end there). Times are left out, and the line GoogleTest's own main prints
first.

With --as-given, each program runs once with exactly the arguments after
`--`, and what each writes on standard output is compared byte for byte,
with whether each passed: for a program whose own listener prints the run
in place of the console report it released, and reads words of its own.
--env NAME=VALUE sets a variable for both.

Usage: console_with_reference.py FRONT_END REFERENCE [--as-given] [--env NAME=VALUE]...
                                 [--] [ARG]...
"""

import difflib
import os
import re
import subprocess
import sys

TIME = re.compile(r" \(\d+ ms( total)?\)")


def report(program, args, env):
    run = subprocess.run([program, "--gtest_color=no", *args], capture_output=True, text=True,
                         timeout=120, env=env)
    lines = [TIME.sub("", line) for line in run.stdout.splitlines()]
    return run.returncode, [line for line in lines if not line.startswith("Running main() from")]


def compare_reports(front_end, reference, flags, env):
    status, wanted = report(reference, flags, env)
    problems = []
    got_status, got = report(front_end, flags + ["--test-threads", "1"], env)
    if got != wanted:
        problems.append("one thread:\n" + "\n".join(
            difflib.unified_diff(wanted, got, "GoogleTest", "front end", lineterm="")))
    if got_status != status:
        problems.append(f"exit status {got_status}, GoogleTest's {status}")
    _, parallel = report(front_end, flags, env)
    if sorted(parallel) != sorted(wanted):
        problems.append("default threads: the lines differ from GoogleTest's")
    return problems, ""


def compare_as_given(front_end, reference, args, env):
    runs = [subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)
            for program in (front_end, reference)]
    problems = []
    if runs[0].stdout != runs[1].stdout:
        diff = difflib.unified_diff(runs[1].stdout.splitlines(), runs[0].stdout.splitlines(),
                                    "GoogleTest", "front end", lineterm="")
        problems.append("standard output differs:\n" + "\n".join(diff))
    if (runs[0].returncode == 0) != (runs[1].returncode == 0):
        problems.append(f"exit status {runs[0].returncode} under the front end, "
                        f"{runs[1].returncode} under the reference")
    return problems, runs[0].stderr


def main():
    front_end, reference = sys.argv[1:3]
    rest = sys.argv[3:]
    as_given = False
    env = dict(os.environ)
    while rest and rest[0] in ("--as-given", "--env"):
        if rest[0] == "--as-given":
            as_given = True
            rest = rest[1:]
        else:
            name, _, value = rest[1].partition("=")
            env[name] = value
            rest = rest[2:]
    if rest and rest[0] == "--":
        rest = rest[1:]
    compare = compare_as_given if as_given else compare_reports
    problems, front_end_errors = compare(front_end, reference, rest, env)
    for problem in problems:
        print(problem)
    if problems and front_end_errors:
        print("front end's standard error:\n" + front_end_errors)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
