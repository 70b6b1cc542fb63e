"""Bytes a run writes for its JUnit report file kept as the run goes, against
the document's final size: 20,000 generated tests of 1 ms from the harness's
fixture (HARNESS_FIXTURE_TABLE=many), once with XML_OUTPUT_FILE and once
without, each process's wchar read from /proc while it is a zombie; the
difference is what the report file cost.

Usage: bench/harness/report_file_bytes.py FIXTURE [HARNESS ARGS...]
  FIXTURE  e.g. build/default/crates/harness/harness_fixture (or _isolating)
"""

import os
import subprocess
import sys
import tempfile
import time

TESTS = "20000"


def bytes_written(fixture, args, xml):
    env = dict(os.environ, HARNESS_FIXTURE_TABLE="many", HARNESS_FIXTURE_COUNT=TESTS,
               HARNESS_FIXTURE_SLEEP_MS="1")
    env.pop("XML_OUTPUT_FILE", None)
    if xml:
        env["XML_OUTPUT_FILE"] = xml
    start = time.monotonic()
    process = subprocess.Popen([fixture, *args], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    # Ended, not yet reaped: its counters can still be read.
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{process.pid}/io", encoding="ascii") as io:
        counters = dict(line.split(": ") for line in io.read().splitlines())
    process.wait()
    return int(counters["wchar"]), time.monotonic() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    fixture, args = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as root:
        xml = os.path.join(root, "report.xml")
        without, _ = bytes_written(fixture, args, None)
        with_report, seconds = bytes_written(fixture, args, xml)
        final = os.path.getsize(xml)
    report = with_report - without
    print(f"{os.path.basename(fixture)} {' '.join(args) or '(default threads)'}: "
          f"final {final} B, written for the report {report} B ({report / final:.1f}x), "
          f"run {seconds:.1f} s")


if __name__ == "__main__":
    main()
