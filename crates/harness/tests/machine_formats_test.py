"""Reads the harness's json and junit reports back with real consumers.

Usage: machine_formats_test.py FIXTURE JUNIT_XSD [CHECKS_FIXTURE]

The fixture's "formats" table holds a passing test, a failing one, an ignored
one and a failing test whose name and output hold markup characters, a
control character and a byte that is not UTF-8. Every json line must parse,
the junit document must validate with xmllint against the schema extended by
the test cases' source positions (junit-positions.xsd beside JUNIT_XSD), and
against the schema itself in the strict form, and both formats must give
back the same names and counts. The checks fixture adds a run with a
failure, a skip at run time and output. Where the junitparser package is not
installed, the report is read back with the standard library's XML parser.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import xml.etree.ElementTree as ElementTree

try:
    # The system's junitparser package, as CI installs it: a real consumer.
    from junitparser import Error, Failure, JUnitXml, Skipped
except ImportError:  # a machine without it still reads the report back
    JUnitXml = None

FIXTURE = sys.argv[1] if len(sys.argv) > 1 else ""
SCHEMA = sys.argv[2] if len(sys.argv) > 2 else ""
POSITIONS_SCHEMA = os.path.join(os.path.dirname(SCHEMA), "junit-positions.xsd")
CHECKS_FIXTURE = sys.argv[3] if len(sys.argv) > 3 else ""

MARKUP_NAME = "markup <&\"'> name"
NAMES = {"fails_plain_check", "ignored_with_message", "passes", MARKUP_NAME}
# What the markup test prints, as XML must carry it: the control character
# shown as an escape, the byte that is not UTF-8 replaced.
MARKUP_OUTPUT = "markup <&\"'> control \\u{1} bad byte \ufffd"


def run_fixture(*args, program=None, **variables):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("SERVICE_TEST_", "HARNESS_FIXTURE_"))}
    env.update({"SERVICE_TEST_UNSTABLE": "1", "HARNESS_FIXTURE_TABLE": "formats", **variables})
    return subprocess.run([program or FIXTURE, "-Z", "unstable-options", *args],
                          capture_output=True, env=env, check=False)


def validate(test, document, schema):
    """Checks `document` (bytes) against `schema` with xmllint; returns its path
    in a directory that lives as long as the test."""
    directory = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, directory)
    path = os.path.join(directory, "report.xml")
    with open(path, "wb") as report:
        report.write(document)
    lint = subprocess.run(["xmllint", "--noout", "--schema", schema, path],
                          capture_output=True, check=False)
    test.assertEqual(lint.returncode, 0, lint.stderr.decode())
    return path


class JsonLines(unittest.TestCase):
    def events(self, *args):
        result = run_fixture("--format", "json", *args)
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode("utf-8")  # strict: the report is UTF-8
        events = [json.loads(line) for line in text.splitlines()]
        if shutil.which("jq"):
            jq = subprocess.run(["jq", "-c", "."], input=result.stdout,
                                capture_output=True, check=False)
            self.assertEqual(jq.returncode, 0, jq.stderr)
            self.assertEqual([json.loads(line) for line in jq.stdout.splitlines()], events)
        return result.returncode, events

    def test_run(self):
        status, events = self.events("--report-time", "--test-threads", "3")
        self.assertEqual(status, 101)
        self.assertEqual(events[0], {"type": "suite", "event": "started", "test_count": 4})
        results = {e["name"]: e for e in events
                   if e["type"] == "test" and e["event"] not in ("started", "timeout")}
        self.assertEqual(set(results), NAMES)
        self.assertEqual(results["passes"]["event"], "ok")
        self.assertNotIn("stdout", results["passes"])
        self.assertEqual(results["ignored_with_message"],
                         {"type": "test", "name": "ignored_with_message", "event": "ignored",
                          "message": "not ready"})
        markup = results[MARKUP_NAME]
        self.assertEqual(markup["event"], "failed")
        self.assertIn("markup <&\"'> control \x01 bad byte \ufffd\n", markup["stdout"])
        self.assertTrue(markup["message"].startswith("assertion failed: both sides must be equal"))
        self.assertIsInstance(markup["exec_time"], float)
        started = [e["name"] for e in events if e.get("event") == "started" and e["type"] == "test"]
        self.assertEqual(set(started), NAMES)
        summary = events[-1]
        self.assertEqual({k: summary[k] for k in summary if k != "exec_time"},
                         {"type": "suite", "event": "failed", "passed": 1, "failed": 2,
                          "ignored": 1, "measured": 0, "filtered_out": 0})

    def test_show_output_includes_passing_output(self):
        _, events = self.events("--show-output", "--exact", "passes")
        self.assertEqual(events[-1]["passed"], 1)

    def test_listing(self):
        status, events = self.events("--list")
        self.assertEqual(status, 0)
        self.assertEqual([e["name"] for e in events], sorted(NAMES))
        for event in events:
            self.assertEqual(event["type"], "test")
            self.assertEqual(event["event"], "discovered")
            self.assertEqual(event["source_path"], "crates/harness/tests/fixture_main.cpp")


class Junit(unittest.TestCase):
    def test_report_validates_and_reads_back(self):
        result = run_fixture("--format", "junit", "--test-threads", "2")
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"")
        path = validate(self, result.stdout, POSITIONS_SCHEMA)
        if JUnitXml is None:
            self.read_back_with_element_tree(path)
            return
        xml = JUnitXml.fromfile(path)

        suites = list(xml)
        self.assertEqual(len(suites), 1)
        suite = suites[0]
        self.assertEqual((suite.tests, suite.failures, suite.errors, suite.skipped), (4, 2, 0, 1))
        cases = {case.name: case for case in suite}
        self.assertEqual(set(cases), NAMES)
        self.assertEqual(cases["passes"].result, [])
        self.assertIsNone(cases["passes"].system_out)
        self.assertIsInstance(cases["ignored_with_message"].result[0], Skipped)
        failure = cases[MARKUP_NAME].result[0]
        self.assertIsInstance(failure, Failure)
        self.assertNotIsInstance(failure, Error)
        self.assertIn(MARKUP_OUTPUT, cases[MARKUP_NAME].system_out)
        self.assertTrue(failure.message.startswith("assertion failed: both sides must be equal"))
        self.assertTrue(failure.text.startswith("assertion failed: both sides must be equal"))
        for case in suite:
            self.assertEqual(case.classname, "harness_fixture")
            self.assertEqual(case._elem.get("file"), "crates/harness/tests/fixture_main.cpp")

    def test_strict_form_validates_against_the_schema_itself(self):
        result = run_fixture("--format", "junit", SERVICE_TEST_JUNIT_STRICT="1")
        self.assertEqual(result.returncode, 101)
        path = validate(self, result.stdout, SCHEMA)
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            self.assertIsNone(case.get("file"))
            self.assertIsNone(case.get("line"))

    def test_show_output_keeps_passing_output(self):
        result = run_fixture("--format", "junit", "--show-output", "--exact", "passes",
                             "prints_then_passes", HARNESS_FIXTURE_TABLE="")
        self.assertEqual(result.returncode, 0)
        path = validate(self, result.stdout, POSITIONS_SCHEMA)
        cases = {case.get("name"): case for case in ElementTree.parse(path).iter("testcase")}
        self.assertIsNone(cases["passes"].find("system-out"))
        self.assertEqual(cases["prints_then_passes"].find("system-out").text,
                         "to stdout\nto stderr\nto clog\n")

    @unittest.skipUnless(CHECKS_FIXTURE, "no checks fixture given")
    def test_failure_skip_and_output_read_back(self):
        result = run_fixture("--format", "junit", "--exact", "comparison_shows_both_sides",
                             "skips_at_run_time", "passes_registered", "table::passes",
                             "--show-output", program=CHECKS_FIXTURE)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"")
        path = validate(self, result.stdout, POSITIONS_SCHEMA)
        if JUnitXml is None:
            self.skipTest("junitparser is not installed")
        suite = list(JUnitXml.fromfile(path))[0]
        self.assertEqual((suite.tests, suite.failures, suite.skipped), (4, 1, 1))
        cases = {case.name: case for case in suite}
        failed = cases["comparison_shows_both_sides"]
        self.assertIsInstance(failed.result[0], Failure)
        self.assertIn("assertion failed: count < limit", failed.system_out)
        skipped = cases["skips_at_run_time"]
        self.assertIsInstance(skipped.result[0], Skipped)
        self.assertEqual(skipped.result[0].message, "no store on this machine")
        self.assertEqual(skipped.system_out, "looking for the store\n")
        self.assertTrue(cases["passes_registered"].is_passed)
        self.assertEqual(cases["passes_registered"].classname, "harness_checks_fixture")
        self.assertEqual(cases["table::passes"].classname, "table")
        self.assertEqual(failed._elem.get("line"), str(line_of(
            "crates/harness/tests/checks_fixture.cpp", "HARNESS_TEST(comparison_shows_both_sides)")))

    def read_back_with_element_tree(self, path):
        print("junitparser is not installed; reading the report with ElementTree", file=sys.stderr)
        suites = ElementTree.parse(path).getroot().findall("testsuite")
        self.assertEqual(len(suites), 1)
        suite = suites[0]
        self.assertEqual([suite.get(k) for k in ("tests", "failures", "errors", "skipped")],
                         ["4", "2", "0", "1"])
        cases = {case.get("name"): case for case in suite.findall("testcase")}
        self.assertEqual(set(cases), NAMES)
        self.assertEqual(list(cases["passes"]), [])
        self.assertEqual(cases["ignored_with_message"][0].tag, "skipped")
        failure = cases[MARKUP_NAME][0]
        self.assertEqual(failure.tag, "failure")
        self.assertIn(MARKUP_OUTPUT, cases[MARKUP_NAME].find("system-out").text)
        self.assertTrue(failure.get("message").startswith("assertion failed: both sides"))


def line_of(path, text):
    """The number of the line of `path` (from the repository's root) holding `text`."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
    with open(os.path.join(root, path), encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if text in line:
                return number
    raise AssertionError(f"not in {path}: {text}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
