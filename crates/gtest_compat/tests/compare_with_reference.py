"""Runs one program of tests built twice, against the front end and against
GoogleTest itself, and compares their listings (--gtest_list_tests, byte for
byte: what CMake's discovery and IDE adapters read), every test's name and
result, with --messages what each failure says, with --locations the
file and line the two GoogleTest JSON documents give each test (where
tools open it), and with --counts the tests, failures, disabled tests and
errors the two documents count in all and in each suite.

The front end's build reports through the harness's JSON Lines report; the
reference through GoogleTest's JSON document. A result is ok, failed or
ignored (GoogleTest's skipped and disabled tests are both ignored). With
--messages, a failed test has as many failures under both, and each
failure's text (GoogleTest's without its first line, the position, and its
trace lines) is in the harness's message of the test; and the front end's
own GoogleTest JSON document gives each test as many failures and the same
properties as the reference's.

Death tests' failures are the harness's own, in its words.

Usage: compare_with_reference.py FRONT_END REFERENCE WORK_DIR [--messages] [--locations] [--counts]
                                 [--front-end-arg ARG]... [--reference-arg ARG]...
                                 [--program-arg ARG]...

A --front-end-arg is added to the front end's own command line; a
--reference-arg, a GoogleTest flag, to every run on GoogleTest's (the
reference's, and the front end's listing and document). A --program-arg,
one the program reads itself, comes first in every run of both; the front
end's results then come from its GoogleTest document, as the program's own
words are GoogleTest's command line's only.
"""

import difflib
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


OTHER_THREAD = "a check failed on another thread while this test ran:\n"
# What a test wrote while it captured the stream itself, which its own
# output must not show.
TAKEN = "(taken by a capture)"


def front_end_results(program, extra_args):
    env = dict(os.environ, SERVICE_TEST_UNSTABLE="1")
    run = subprocess.run([program, "-Z", "unstable-options", "--format", "json", *extra_args],
                         env=env, capture_output=True, text=True, timeout=120)
    results = {}
    taken = []
    for line in run.stdout.splitlines():
        try:
            event = json.loads(line)
        except json.JSONDecodeError:
            continue
        if event.get("type") == "test" and event.get("event") in ("ok", "failed", "ignored"):
            # Each failure's report names its thread and where it failed; one
            # on a thread the test started is reported where it happened and
            # named in the test's message.
            count = (event.get("stdout", "").count("' failed at ") +
                     event.get("message", "").count(OTHER_THREAD))
            results[event["name"]] = (event["event"], event.get("message", ""), count)
            if TAKEN in event.get("stdout", ""):
                taken.append(event["name"])
    return run.returncode, results, taken


# The members GoogleTest's JSON document gives every test; any other is a
# property the test recorded.
TEST_MEMBERS = {"name", "file", "line", "status", "result", "timestamp", "time", "classname",
                "failures", "value_param", "type_param"}


def json_document(program, work_dir, label, extra_args=()):
    report = os.path.join(work_dir, os.path.basename(program) + label + ".json")
    if os.path.exists(report):
        os.remove(report)
    run = subprocess.run([program, "--gtest_output=json:" + report, *extra_args],
                         capture_output=True, text=True, timeout=120)
    with open(report, encoding="utf-8") as f:
        return run, json.load(f)


def document_locations(document):
    """Each test's file and line, as a document says."""
    return {suite["name"] + "." + test["name"]: (test.get("file"), test.get("line"))
            for suite in document["testsuites"] for test in suite["testsuite"]}


COUNTS = ("tests", "failures", "disabled", "errors")


def document_counts(document):
    """What a document counts, in all and in each suite."""
    counts = {"": tuple(document.get(key) for key in COUNTS)}
    for suite in document["testsuites"]:
        counts[suite["name"]] = tuple(suite.get(key) for key in COUNTS)
    return counts


def document_details(document):
    """Each test's number of failures and its properties, as a document says."""
    details = {}
    for suite in document["testsuites"]:
        for test in suite["testsuite"]:
            properties = {k: v for k, v in test.items() if k not in TEST_MEMBERS}
            details[suite["name"] + "." + test["name"]] = (len(test.get("failures", [])),
                                                           properties)
    return details


# Tests whose failures GoogleTest reports at a place of its own (its own
# source, "unknown file" for an exception), where the front end names the
# test's line; and a failure on another thread inside an expectation of
# failures, which the two report in another order.
OWN_POSITIONS = {
    "ExpectedFailures.FailsOnAnotherThreadsFailure", "ExpectedFailures.FailsOnTheWrongKind",
    "ExpectedFailures.FailsOnTheWrongText", "ExpectedFailures.FailsOnTwoFailures",
    "ExpectedFailures.FailsWithoutAFailure", "FatalFailures.FailsWhenTheBodyThrows",
    "FatalFailures.FailsWhenTheBodyThrowsANonException", "Run.FailsOnAReservedPropertyKey",
}


def document_positions(program, work_dir, label, extra_args=()):
    """Each test's failures and skip in GoogleTest's XML document, by the
    line each begins with (where it was reported); and the console's lines
    that say where a test skipped, in its own lines; and the console's
    summary."""
    report = os.path.join(work_dir, os.path.basename(program) + label + ".xml")
    run = subprocess.run([program, "--gtest_output=xml:" + report, *extra_args],
                         capture_output=True, text=True, timeout=120)
    positions = {}
    suites = ElementTree.parse(report).getroot().findall("testsuite")
    failed_suites = {suite.get("name") for suite in suites if suite.get("failures") != "0"}
    for suite in suites:
        for test in suite.findall("testcase"):
            positions[suite.get("name") + "." + test.get("name")] = [
                (child.tag, child.get("message").split("\n", 1)[0],
                 (child.text or "").split("\n", 1)[0])
                for child in test if child.tag in ("failure", "skipped")]
    # A suite's set-up that skips is shown only in the run's end.
    skip_lines, in_test = [], False
    for line in run.stdout.splitlines():
        if line.startswith("[ RUN      ] "):
            in_test = True
        elif line.startswith(("[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] ")):
            in_test = False
        elif in_test and re.fullmatch(r"\S+:\d+: Skipped", line):
            skip_lines.append(line)
    # The summary after the tests: what passed, skipped and failed, and the
    # suites whose own set-up or tear-down failed.
    lines = run.stdout.splitlines()
    ran = next((i for i, line in enumerate(lines)
                if line.startswith("[==========] ") and " ran." in line), len(lines))
    summary = [re.sub(r" \(\d+ ms total\)", "", line) for line in lines[ran:]]
    return positions, sorted(skip_lines), summary, failed_suites


def reference_results(program, work_dir, extra_args):
    run, document = json_document(program, work_dir, "", extra_args)
    results = {}
    for suite in document["testsuites"]:
        for test in suite["testsuite"]:
            if test.get("status") == "NOTRUN" or test.get("result") == "SKIPPED":
                result = "ignored"
            elif test.get("failures"):
                result = "failed"
            else:
                result = "ok"
            texts = [failure_text(f["failure"]) for f in test.get("failures", [])]
            results[suite["name"] + "." + test["name"]] = (result, texts, len(texts))
    return run.returncode, results, document_details(document), document


def listing(program, extra_args=()):
    run = subprocess.run([program, "--gtest_list_tests", *extra_args], capture_output=True,
                         text=True, timeout=120)
    # GoogleTest's own main says which file it is in first; a parameter that
    # is a pointer prints its address.
    lines = (line for line in run.stdout.splitlines(keepends=True)
             if not line.startswith("Running main() from "))
    return without_addresses("".join(lines))


def without_addresses(text):
    """A pointer prints its address, which differs from run to run."""
    return re.sub(r"0x[0-9a-f]+", "0x...", text)


def failure_text(failure):
    text = failure.split("\n", 1)[1] if "\n" in failure else ""
    return text.split("\nGoogle Test trace:", 1)[0]


def main():
    front_end, reference, work_dir = sys.argv[1:4]
    options = sys.argv[4:]
    with_messages = "--messages" in options
    with_locations = "--locations" in options
    with_counts = "--counts" in options
    def args_of(name):
        return [options[i + 1] for i, option in enumerate(options)
                if option == name and i + 1 < len(options)]
    extra_args = args_of("--front-end-arg")
    program_args = args_of("--program-arg")
    reference_args = program_args + args_of("--reference-arg")
    os.makedirs(work_dir, exist_ok=True)
    if program_args:
        front_status, front, _, _ = reference_results(front_end, work_dir,
                                                      reference_args + extra_args)
        taken = []
    else:
        front_status, front, taken = front_end_results(front_end, extra_args)
    reference_status, expected, expected_details, expected_document = reference_results(
        reference, work_dir, reference_args)
    problems = []
    front_listing, expected_listing = listing(front_end, reference_args), listing(reference,
                                                                                  reference_args)
    if front_listing != expected_listing:
        diff = difflib.unified_diff(expected_listing.splitlines(), front_listing.splitlines(),
                                    "GoogleTest", "front end", lineterm="")
        problems.append("the listings differ:\n" + "\n".join(diff))
    for name in sorted(set(front) | set(expected)):
        if name not in front:
            problems.append(f"missing under the front end: {name} ({expected[name][0]})")
        elif name not in expected:
            problems.append(f"not in the reference: {name} ({front[name][0]})")
        elif front[name][0] != expected[name][0]:
            problems.append(f"{name}: {front[name][0]} under the front end, "
                            f"{expected[name][0]} under the reference")
        elif with_messages and front[name][2] != expected[name][2]:
            problems.append(f"{name}: {front[name][2]} failures under the front end, "
                            f"{expected[name][2]} under the reference")
        elif with_messages and not name.startswith("Death."):
            for text in expected[name][1]:
                if without_addresses(text) not in without_addresses(front[name][1]):
                    problems.append(f"{name}: the front end's message\n{front[name][1]}\n"
                                    f"does not say\n{text}")
    # The front end's own GoogleTest document, run once for every check
    # that reads it.
    front_document = None
    if with_messages or with_locations or with_counts:
        _, front_document = json_document(front_end, work_dir, ".front-end", reference_args)
    if with_messages:
        # A failure each, and the properties, as the reference's.
        front_details = document_details(front_document)
        for name in sorted(set(front_details) & set(expected_details)):
            if front_details[name] != expected_details[name]:
                problems.append(f"{name}: the front end's document gives (failures, properties) "
                                f"{front_details[name]}, the reference's "
                                f"{expected_details[name]}")
        # Where each failure and skip was reported, in the documents and on
        # the console.
        front_positions, front_skips, front_summary, front_failed = document_positions(
            front_end, work_dir, ".front-end", reference_args)
        expected_positions, expected_skips, expected_summary, _ = document_positions(
            reference, work_dir, "", reference_args)
        # A suite whose own set-up or tear-down failed fails in the document
        # too, where GoogleTest's says nothing of it.
        for line in expected_summary:
            hook = re.fullmatch(r"\[  FAILED  \] (.+): SetUpTestSuite or TearDownTestSuite", line)
            if hook and hook.group(1) not in front_failed:
                problems.append(f"{hook.group(1)}: its set-up or tear-down failed, and the "
                                f"front end's XML document counts no failure in it")
        if front_summary != expected_summary:
            diff = difflib.unified_diff(expected_summary, front_summary, "GoogleTest",
                                        "front end", lineterm="")
            problems.append("the console's summaries differ:\n" + "\n".join(diff))
        for name in sorted(set(front_positions) & set(expected_positions)):
            if (not name.startswith("Death.") and name not in OWN_POSITIONS and
                    front_positions[name] != expected_positions[name]):
                problems.append(f"{name}: the front end's XML document begins its failures and "
                                f"skip with {front_positions[name]}, the reference's with "
                                f"{expected_positions[name]}")
        if front_skips != expected_skips:
            problems.append(f"the console's skip lines differ: {front_skips} under the front "
                            f"end, {expected_skips} under the reference")
    if with_counts:
        front_counts = document_counts(front_document)
        for name, counted in document_counts(expected_document).items():
            if front_counts.get(name) != counted:
                problems.append(f"{name or 'the run'}: the front end's document counts "
                                f"{front_counts.get(name)} of {COUNTS}, the reference's {counted}")
    if with_locations:
        front_locations = document_locations(front_document)
        expected_locations = document_locations(expected_document)
        for name in sorted(set(front_locations) & set(expected_locations)):
            if front_locations[name] != expected_locations[name]:
                problems.append(f"{name}: the front end's document places it at "
                                f"{front_locations[name]}, the reference's at "
                                f"{expected_locations[name]}")
    for name in taken:
        problems.append(f"{name}: its output shows what a capture took")
    if (front_status == 0) != (reference_status == 0):
        problems.append(f"exit status {front_status} under the front end, "
                        f"{reference_status} under the reference")
    if not expected:
        problems.append("the reference ran no test")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(front)} tests, the same names and results")
    return 0


if __name__ == "__main__":
    sys.exit(main())
