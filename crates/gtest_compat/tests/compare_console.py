"""Runs one program of tests built twice, against the front end and against
GoogleTest itself, with the same arguments and environment, and compares
what each writes on standard output byte for byte and whether each passed:
for a program whose own listener prints the run in place of the console
report it released.

Usage: compare_console.py FRONT_END REFERENCE [--env NAME=VALUE]... [--] ARG...
"""

import difflib
import os
import subprocess
import sys


def main():
    front_end, reference = sys.argv[1:3]
    rest = sys.argv[3:]
    env = dict(os.environ)
    while rest and rest[0] == "--env":
        name, _, value = rest[1].partition("=")
        env[name] = value
        rest = rest[2:]
    if rest and rest[0] == "--":
        rest = rest[1:]
    runs = [subprocess.run([program, *rest], env=env, capture_output=True, text=True, timeout=120)
            for program in (front_end, reference)]
    problems = []
    if runs[0].stdout != runs[1].stdout:
        diff = difflib.unified_diff(runs[1].stdout.splitlines(), runs[0].stdout.splitlines(),
                                    "GoogleTest", "front end", lineterm="")
        problems.append("standard output differs:\n" + "\n".join(diff))
    if (runs[0].returncode == 0) != (runs[1].returncode == 0):
        problems.append(f"exit status {runs[0].returncode} under the front end, "
                        f"{runs[1].returncode} under the reference")
    for problem in problems:
        print(problem)
    if problems:
        print("front end's standard error:\n" + runs[0].stderr)
        return 1
    print(f"{len(runs[0].stdout.splitlines())} lines, the same")
    return 0


if __name__ == "__main__":
    sys.exit(main())
