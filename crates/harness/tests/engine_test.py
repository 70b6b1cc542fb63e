"""Runs the harness as a distributed build and test engine runs a test.

Usage: engine_test.py FIXTURE FIXTURE_ISOLATING JUNIT_XSD JUNIT_POSITIONS_XSD

Such an engine starts the test program once per shard, each time in a fresh
environment of its own making (its documented initial conditions: a private
temporary folder as HOME and TEST_TMPDIR, the runfiles folder as working
directory, standard input from /dev/null, TZ=UTC, a short PATH, and the
TEST_* variables), gives each shard TEST_TOTAL_SHARDS and TEST_SHARD_INDEX,
expects TEST_SHARD_STATUS_FILE to be touched, collects the JUnit document at
XML_OUTPUT_FILE, and takes a TEST_PREMATURE_EXIT_FILE left behind for a
runner that died. Nothing else of the caller's environment reaches it.
"""

import json
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import xml.etree.ElementTree as ElementTree

try:
    from junitparser import Failure, JUnitXml, Skipped
except ImportError:  # a machine without it still reads the reports back
    JUnitXml = None

FIXTURE = sys.argv[1] if len(sys.argv) > 1 else ""
FIXTURE_ISOLATING = sys.argv[2] if len(sys.argv) > 2 else ""
SCHEMA = sys.argv[3] if len(sys.argv) > 3 else ""
# The common schema extended by the source positions a report carries unless
# it is kept strict, as the engine's file is.
POSITIONS_SCHEMA = sys.argv[4] if len(sys.argv) > 4 else ""

GENERATED = 60  # tests in the generated table; about one in four fails


def generated_names():
    return {f"generated_{i:05d}" for i in range(GENERATED)}


class Shard:
    """One shard's run, in a folder of its own."""

    def __init__(self, root, program, index, total, table_env, args=()):
        self.folder = os.path.join(root, f"shard-{index}-of-{total}")
        for name in ("tmp", "runfiles", "outputs"):
            os.makedirs(os.path.join(self.folder, name))
        self.xml = os.path.join(self.folder, "test.xml")
        self.status = os.path.join(self.folder, "shard.status")
        self.premature = os.path.join(self.folder, "test.exited_prematurely")
        tmp = os.path.join(self.folder, "tmp")
        env = {
            "HOME": tmp,
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "TZ": "UTC",
            "USER": os.environ.get("USER", "tester"),
            "TEST_TMPDIR": tmp,
            "TEST_SRCDIR": os.path.join(self.folder, "runfiles"),
            "TEST_WORKSPACE": "_main",
            "TEST_BINARY": os.path.basename(program),
            "TEST_TARGET": "//harness:fixture",
            "TEST_SIZE": "medium",
            "TEST_TIMEOUT": "300",
            "TEST_RUN_NUMBER": "1",
            "TEST_TOTAL_SHARDS": str(total),
            "TEST_SHARD_INDEX": str(index),
            "TEST_SHARD_STATUS_FILE": self.status,
            "XML_OUTPUT_FILE": self.xml,
            "TEST_PREMATURE_EXIT_FILE": self.premature,
            "TEST_UNDECLARED_OUTPUTS_DIR": os.path.join(self.folder, "outputs"),
            "TEST_WARNINGS_OUTPUT_FILE": os.path.join(self.folder, "warnings"),
            "TEST_INFRASTRUCTURE_FAILURE_FILE": os.path.join(self.folder, "infra_failure"),
            "TEST_LOGSPLITTER_OUTPUT_FILE": os.path.join(self.folder, "splitlogs"),
            **table_env,
        }
        self.result = subprocess.run(
            [program, *args], env=env, cwd=os.path.join(self.folder, "runfiles"),
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=False)

    def cases(self):
        return self.cases_of(self.xml)

    @staticmethod
    def cases_of(xml):
        """(name, failed, skipped) of every test case in the JUnit document."""
        if JUnitXml is not None:
            return [(case.name,
                     any(isinstance(r, Failure) for r in case.result),
                     any(isinstance(r, Skipped) for r in case.result))
                    for suite in JUnitXml.fromfile(xml) for case in suite]
        tree = ElementTree.parse(xml)
        return [(case.get("name"), case.find("failure") is not None,
                 case.find("skipped") is not None) for case in tree.iter("testcase")]


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def validate(test, path, schema=None):
    check = subprocess.run(["xmllint", "--noout", "--schema", schema or SCHEMA, path],
                           capture_output=True, check=False)
    test.assertEqual(check.returncode, 0, check.stderr.decode())


class Sharding(unittest.TestCase):
    TABLE = {"HARNESS_FIXTURE_TABLE": "many", "HARNESS_FIXTURE_COUNT": str(GENERATED),
             "HARNESS_FIXTURE_FAIL_SEED": "301"}

    def run_shards(self, root, program, total, args=()):
        return [Shard(root, program, index, total, self.TABLE, args) for index in range(total)]

    def check_shards(self, shards):
        seen = []
        for shard in shards:
            self.assertIn(shard.result.returncode, (0, 101), shard.result.stderr)
            self.assertEqual(shard.result.stderr, b"")
            self.assertTrue(os.path.exists(shard.status), "the status file is touched")
            self.assertFalse(os.path.exists(shard.premature),
                             "a complete report removes the premature-exit file")
            validate(self, shard.xml)
            cases = shard.cases()
            failed = any(f for _, f, _ in cases)
            self.assertEqual(shard.result.returncode, 101 if failed else 0)
            seen += [name for name, _, _ in cases]
        self.assertEqual(len(seen), len(set(seen)), "no test runs in two shards")
        self.assertEqual(set(seen), generated_names(), "the shards together run every test")
        return [sorted(name for name, _, _ in shard.cases()) for shard in shards]

    def test_shards_split_the_selection(self):
        for program in (FIXTURE, FIXTURE_ISOLATING):
            for total in (3, 7):
                with self.subTest(program=os.path.basename(program), shards=total), \
                        tempfile.TemporaryDirectory() as root:
                    self.check_shards(self.run_shards(root, program, total))

    def test_shuffled_shards_agree_on_every_run(self):
        args = ("-Z", "unstable-options", "--shuffle-seed", "7")
        self.TABLE = dict(self.TABLE, SERVICE_TEST_UNSTABLE="1")
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            one = self.check_shards(self.run_shards(first, FIXTURE, 3, args))
            two = self.check_shards(self.run_shards(second, FIXTURE, 3, args))
        self.assertEqual(one, two)
        with tempfile.TemporaryDirectory() as plain:
            unshuffled = self.check_shards(self.run_shards(plain, FIXTURE, 3))
        self.assertNotEqual(one, unshuffled, "the seed changes which shard runs what")

    def test_bad_shard_variables_are_refused(self):
        cases = [
            ({"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "3"},
             "TEST_SHARD_INDEX must be a number below TEST_TOTAL_SHARDS (was 3, of 3 shards)"),
            ({"TEST_TOTAL_SHARDS": "three", "TEST_SHARD_INDEX": "0"},
             "TEST_TOTAL_SHARDS must be a number > 0 (was three)"),
            ({"TEST_SHARD_INDEX": "0"}, "TEST_SHARD_INDEX is set without TEST_TOTAL_SHARDS"),
        ]
        for env, message in cases:
            with self.subTest(env=env):
                result = subprocess.run([FIXTURE], env={"PATH": "/usr/bin:/bin", **env},
                                        capture_output=True, check=False)
                self.assertEqual(result.returncode, 101)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(), f"error: {message}\n")


class ReportFile(unittest.TestCase):
    def test_valid_while_the_run_goes_on(self):
        """A finished test is in the document before the run ends."""
        with tempfile.TemporaryDirectory() as root:
            xml = os.path.join(root, "report.xml")
            premature = os.path.join(root, "premature")
            env = {"PATH": "/usr/bin:/bin", "HARNESS_FIXTURE_TABLE": "slow",
                   "XML_OUTPUT_FILE": xml, "TEST_PREMATURE_EXIT_FILE": premature}
            runner = subprocess.Popen([FIXTURE, "--test-threads", "1"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            seen_while_running = False
            deadline = time.monotonic() + 60
            while runner.poll() is None and time.monotonic() < deadline:
                if os.path.exists(xml) and 'name="passes"' in read(xml):
                    seen_while_running = runner.poll() is None
                    self.assertTrue(os.path.exists(premature))
                    validate(self, xml)
                    break
                time.sleep(0.01)
            _, errors = runner.communicate(timeout=60)
            self.assertTrue(seen_while_running, "the quick test was in the file mid-run")
            self.assertEqual(runner.returncode, 0, errors)
            validate(self, xml)
            self.assertIn('name="sleeps"', read(xml))
            self.assertFalse(os.path.exists(premature))
            self.assertEqual(sorted(os.listdir(root)), ["report.xml"], "no temporary file is left")
            mask = os.umask(0)
            os.umask(mask)
            self.assertEqual(stat.S_IMODE(os.stat(xml).st_mode), 0o666 & ~mask,
                             "readable as any new file of the process is")

    def test_output_of_tests_never_reaches_it(self):
        with tempfile.TemporaryDirectory() as root:
            xml = os.path.join(root, "report.xml")
            jsonl = os.path.join(root, "report.jsonl")
            env = {"PATH": "/usr/bin:/bin", "SERVICE_TEST_UNSTABLE": "1",
                   "HARNESS_FIXTURE_TABLE": "formats"}
            result = subprocess.run(
                [FIXTURE, "-Z", "unstable-options", "--no-capture", "--report-file",
                 f"junit:{xml}", "--report-file", f"json:{jsonl}"],
                env=env, capture_output=True, check=False)
            self.assertEqual(result.returncode, 101, result.stderr.decode(errors="replace"))
            validate(self, xml, POSITIONS_SCHEMA)
            events = [json.loads(line) for line in read(jsonl).splitlines()]
            self.assertEqual(events[0]["type"], "suite")
            self.assertEqual(events[-1]["event"], "failed")


class Crash(unittest.TestCase):
    """A crash costs the test that crashed, never the report or the tests after it."""

    # Sanitizers catch a crash themselves unless told not to.
    PLAIN_SIGNALS = {"ASAN_OPTIONS": "handle_segv=0", "UBSAN_OPTIONS": "handle_segv=0",
                     "TSAN_OPTIONS": "handle_segv=0:report_signal_unsafe=0"}

    def test_the_report_names_the_crashed_test(self):
        for crashing, signal in (("segfaults", "SIGSEGV"), ("aborts", "SIGABRT")):
            with self.subTest(test=crashing), tempfile.TemporaryDirectory() as root:
                xml = os.path.join(root, "test.xml")
                premature = os.path.join(root, "premature")
                env = {"PATH": "/usr/bin:/bin", "HARNESS_FIXTURE_TABLE": "faults",
                       "XML_OUTPUT_FILE": xml, "TEST_PREMATURE_EXIT_FILE": premature,
                       **self.PLAIN_SIGNALS}
                result = subprocess.run(
                    [FIXTURE, "--test-threads", "1", "--exact", "passes", crashing,
                     "names_its_thread"], env=env, capture_output=True, timeout=60, check=False)
                self.assertEqual(result.returncode, 101, result.stderr)
                out = result.stdout.decode()
                self.assertIn(f"test {crashing} ... FAILED\n", out)
                self.assertIn(f"test result: FAILED.", out)
                self.assertIn(f"---- {crashing} stdout ----\nnote: the test's process was "
                              f"killed by signal ", out)
                self.assertIn(signal, out)
                self.assertIn("test names_its_thread ... ok\n", out)
                validate(self, xml)
                cases = {name: (failed, skipped) for name, failed, skipped in
                         Shard.cases_of(xml)}
                self.assertEqual(cases[crashing], (True, False))
                self.assertEqual(cases["names_its_thread"], (False, False))
                self.assertEqual(set(cases), {"passes", crashing, "names_its_thread"})
                self.assertFalse(os.path.exists(premature), "the report was completed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
