#!/usr/bin/env python3
"""GoogleTest's command line on a front-end program, set beside GoogleTest
itself on the same suites: listings, console reports, filters, shards,
repetitions, the XML and JSON documents and exit statuses.

Usage: gtest_cli_test.py FRONT_END REFERENCE OWN_MAIN OWN_MAIN_REFERENCE

FRONT_END is the harness's mirror of the suites, REFERENCE their build with
GoogleTest; OWN_MAIN and OWN_MAIN_REFERENCE the suites under a main of their
own, built against the front end and against GoogleTest. Where GoogleTest's own text cannot be the same (how a failed
check words its message, times), only the report's own lines are compared.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

FRONT_END, REFERENCE, OWN_MAIN, OWN_MAIN_REFERENCE = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 60
failures = []


def run(program, args, env=None, cwd=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_")}
    environment.update(env or {})
    done = subprocess.run([program] + args, capture_output=True, text=True, env=environment,
                          cwd=cwd, timeout=TIMEOUT)
    # GoogleTest's own main announces itself; the front end's main has no
    # such line to give.
    out = "".join(line for line in done.stdout.splitlines(keepends=True)
                  if not line.startswith("Running main() from"))
    return done.returncode, out, done.stderr


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}:\n  got:    {got!r}\n  wanted: {wanted!r}")


TIME = re.compile(r" \(\d+ ms( total)?\)")
REPORT_LINE = re.compile(r"^(\[.{10}\] |Note: |Repeating all tests| ?\d+ FAILED TESTS?$|  YOU HAVE )")


def report_lines(text):
    """The lines the report writes itself, times set to 0."""
    return [TIME.sub(lambda m: " (0 ms" + (m.group(1) or "") + ")", line)
            for line in text.splitlines() if REPORT_LINE.match(line)]


def check_listings():
    shard = {"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "1"}
    for args, env in (([], {}), (["--gtest_filter=*Squares*:Arith.*-*Fails*"], {}),
                      (["--gtest_filter=-*"], {}), ([], shard)):
        wanted = run(REFERENCE, ["--gtest_list_tests"] + args, env)
        got = run(FRONT_END, ["--gtest_list_tests"] + args, env)
        expect(f"listing {args} {env}", got[:2], wanted[:2])


# Argument lists and variables whose console reports must agree line for
# line with GoogleTest's, on one thread, where the order is GoogleTest's.
CONSOLE_CASES = [
    ([], {}),
    (["--gtest_filter=Arith.*"], {}),
    (["--gtest_filter=-Arith.*:Words.*"], {}),
    (["--gtest_filter=*.Zero:Halves.Even/?"], {}),
    (["--gtest_filter=???????.*-Arith.F*"], {}),
    (["--gtest_also_run_disabled_tests", "--gtest_filter=Arith.*:DISABLED_*"], {}),
    (["--gtest_brief=1"], {}),
    (["--gtest_print_time=0", "--gtest_filter=Arith.*"], {}),
    (["--gtest_repeat=2", "--gtest_filter=Arith.Adds"], {}),
    ([], {"GTEST_FILTER": "Halves.*"}),
    (["--gtest_filter=Words.*"], {"GTEST_FILTER": "Halves.*"}),
    ([], {"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "0"}),
    ([], {"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "1"}),
    ([], {"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "2"}),
]


def comparable(lines, sharded):
    # GoogleTest names a disabled test in every shard's report but counts it
    # in one; the front end names it only where it counts it.
    return [line for line in lines if not (sharded and line.startswith("[ DISABLED ] "))]


def check_console():
    for args, env in CONSOLE_CASES:
        args = args + ["--gtest_color=no"]
        sharded = "GTEST_TOTAL_SHARDS" in env
        status, out, _ = run(REFERENCE, args, env)
        wanted = comparable(report_lines(out), sharded)
        got_status, got_out, got_err = run(FRONT_END, args + ["--test-threads=1"], env)
        expect(f"console {args} {env}", comparable(report_lines(got_out), sharded), wanted)
        expect(f"status {args} {env} ({got_err.strip()})", got_status, status)
        # With several suites at once the suites come as they end, each whole.
        _, parallel, _ = run(FRONT_END, args, env)
        expect(f"console {args} {env}, default threads",
               sorted(comparable(report_lines(parallel), sharded)), sorted(wanted))


def check_colors():
    """--gtest_color=yes: the same escapes around the same words."""
    colored = re.compile(r"^\x1b\[[0-9;]*m")
    args = ["--gtest_color=yes", "--gtest_filter=Arith.*:Words.*"]
    lines = []
    for program, extra in ((REFERENCE, []), (FRONT_END, ["--test-threads=1"])):
        _, out, _ = run(program, args + extra)
        lines.append([TIME.sub(" (0 ms)", line) for line in out.splitlines()
                      if colored.match(line) and "Failure" not in line])
    expect("coloured lines", lines[1], lines[0])


def ran(text):
    return [line[13:] for line in text.splitlines() if line.startswith("[ RUN      ] ")]


def started(text):
    """The tests that ran, without those a stopped run shows skipped where
    they are written, with no message, as GoogleTest goes on through them."""
    lines = text.splitlines()
    return [line[13:] for at, line in enumerate(lines) if line.startswith("[ RUN      ] ") and
            not (lines[at + 1:at + 2] and lines[at + 1].endswith(": Skipped") and
                 lines[at + 2:at + 3] == [""])]


def check_shards():
    with tempfile.TemporaryDirectory() as folder:
        every = []
        for index in range(3):
            status_file = os.path.join(folder, f"status{index}")
            env = {"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": str(index),
                   "GTEST_SHARD_STATUS_FILE": status_file}
            _, out, _ = run(FRONT_END, [], env)
            every += ran(out)
            expect(f"shard {index} touches its status file", os.path.exists(status_file), True)
        _, whole, _ = run(FRONT_END, ["--gtest_color=no"])
        expect("the shards together run every test once", sorted(every), sorted(ran(whole)))
    for env, message in (({"GTEST_TOTAL_SHARDS": "3"}, "GTEST_TOTAL_SHARDS is set without"),
                         ({"GTEST_TOTAL_SHARDS": "2", "GTEST_SHARD_INDEX": "2"},
                          "GTEST_SHARD_INDEX must be a number below")):
        status, _, err = run(FRONT_END, [], env)
        expect(f"refused shards {env}", (status, message in err), (1, True))


# (arguments, variables, exit status): GoogleTest's command line ends with 1
# for a failure, the harness's with 101.
STATUS_CASES = [
    ([], {}, 101),
    (["Arith.Adds"], {}, 0),
    (["Arith.FailsTwice"], {}, 101),
    (["--gtest_filter=Arith.Adds"], {}, 0),
    (["--gtest_filter=Arith.*"], {}, 1),
    ([], {"GTEST_FILTER": "Arith.Adds"}, 0),
    ([], {"GTEST_FILTER": "Words.*"}, 1),
    (["--gtest_list_tests"], {}, 0),
    (["--gtest_filter=Arith.*", "--gtest_fail_fast"], {}, 1),
    (["--gtest_no_such_flag"], {}, 1),
    (["--gtest_repeat=x"], {}, 1),
    (["--gtest_color=purple"], {}, 1),
    (["--gtest_death_test_style=threadsafe", "--gtest_filter=Arith.Adds"], {}, 0),
    (["--gtest_death_test_style=slow"], {}, 1),
    (["--gtest_filter=Arith.Adds", "--gtest_shuffle", "--gtest_random_seed=7"], {}, 0),
    (["--gtest_filter=Arith.Adds", "its-own-argument", "--its-own=1"], {}, 0),
    (["--gtest_help"], {}, 0),
]


def check_statuses():
    for args, env, wanted in STATUS_CASES:
        status, out, err = run(FRONT_END, args, env)
        expect(f"exit status of {args} {env} ({err.strip()})", status, wanted)


def check_fail_fast():
    _, out, _ = run(FRONT_END, ["--gtest_filter=Arith.*", "--gtest_fail_fast", "--test-threads=1"])
    expect("fail fast stops after the first failure", started(out),
           ["Arith.Adds", "Arith.FailsTwice"])


def check_failures():
    _, out, _ = run(FRONT_END, ["--gtest_filter=Words.Quote"])
    expect("a failed check written as GoogleTest writes one",
           bool(re.search(r"front_end_fixture\.cpp:\d+: Failure\na <b> & \"c\" \]\]> d\n", out)),
           True)
    _, out, _ = run(FRONT_END, ["Words.Quote"])
    expect("... and as the harness writes one for its own command line",
           "thread 'Words.Quote' failed at" in out + run(FRONT_END, ["Words.Quote"])[2], True)
    status, out, _ = run(FRONT_END, ["--gtest_filter=Words.Quote:Arith.Adds",
                                     "--gtest_break_on_failure"])
    expect("break on failure traps at the failure, and the run goes on",
           (status, "SIGTRAP" in out, "[       OK ] Arith.Adds" in out), (1, True, True))


def check_filters_selecting_nothing():
    status, out, err = run(FRONT_END, ["data_dir"])
    expect("words that select no test leave the run as it was, with a warning",
           (status, "0 passed" in out, "warning: no test's name matches 'data_dir';" in err),
           (0, True, True))
    _, _, err = run(FRONT_END, ["Arith.Adds"])
    expect("... and a filter that selects a test gives none", "warning:" in err, False)


OWN_MAIN_LINE = re.compile(r"^(before InitGoogleTest|own argument: |filter: |\[ RUN      \] )")


def check_own_main():
    for args, env in ((["only-adds", "--its-own=1"], {}),
                      (["--gtest_filter=Words.*", "x"], {}),
                      ([], {"GTEST_FILTER": "Arith.Adds"})):
        status, out, _ = run(OWN_MAIN_REFERENCE, args, env)
        wanted = [line for line in out.splitlines() if OWN_MAIN_LINE.match(line)]
        got_status, got, err = run(OWN_MAIN, args + ["--test-threads=1"], env)
        expect(f"a main of its own, {args} {env} ({err.strip()})",
               ([line for line in got.splitlines() if OWN_MAIN_LINE.match(line)
                 and line != "own argument: --test-threads=1"], got_status), (wanted, status))


def check_shuffle():
    args = ["--gtest_shuffle", "--gtest_random_seed=11", "--test-threads=1"]
    _, first, _ = run(FRONT_END, args)
    _, second, _ = run(FRONT_END, args)
    expect("a seed gives one order", ran(first), ran(second))
    expect("the seed is noted", "Note: Randomizing tests' orders with a seed of 11 ." in first, True)
    suites = [name.split(".")[0] for name in ran(first)]
    stretches = [s for i, s in enumerate(suites) if i == 0 or suites[i - 1] != s]
    expect("a shuffle keeps each suite in one stretch", len(stretches), len(set(suites)))
    # A drawn seed is one --gtest_random_seed takes back; each repetition
    # takes the next one.
    _, drawn, _ = run(FRONT_END, ["--gtest_shuffle", "--gtest_repeat=2", "--test-threads=1"])
    seeds = [int(seed) for seed in re.findall(r"with a seed of (\d+) \.", drawn)]
    expect("drawn seeds are GoogleTest's", len(seeds) == 2 and 1 <= seeds[0] <= 99999
           and seeds[1] == seeds[0] % 99999 + 1, True)
    if seeds:
        _, again, _ = run(FRONT_END, ["--gtest_shuffle", f"--gtest_random_seed={seeds[0]}",
                                      "--test-threads=1"])
        first_run = drawn.split("Repeating all tests (iteration 2)")[0]
        expect("a noted seed runs the same order again", ran(again), ran(first_run))


def xml_summary(path):
    root = ElementTree.parse(path).getroot()
    suites = []
    for suite in root.findall("testsuite"):
        cases = [(c.get("name"), c.get("status"), c.get("result"), c.get("value_param"),
                  c.get("type_param"), c.get("classname"),
                  # A failure element each, as GoogleTest gives them.
                  tuple(child.tag for child in c)) for c in suite.findall("testcase")]
        suites.append(tuple(suite.get(k) for k in ("name", "tests", "failures", "disabled",
                                                   "skipped", "errors")) + (cases,))
    return tuple(root.get(k) for k in ("tests", "failures", "disabled", "errors", "name")), suites


def json_summary(path):
    with open(path, encoding="utf-8") as document:
        root = json.load(document)
    suites = []
    for suite in root["testsuites"]:
        cases = [(c["name"], c["status"], c["result"], c.get("value_param"), c.get("type_param"),
                  c["classname"], len(c.get("failures", []))) for c in suite["testsuite"]]
        suites.append(tuple(suite[k] for k in ("name", "tests", "failures", "disabled", "errors"))
                      + (cases,))
    return tuple(root[k] for k in ("tests", "failures", "disabled", "errors", "name")), suites


def check_documents():
    have_xmllint = shutil.which("xmllint") is not None
    for filter_text in ("*", "Arith.*:Halves.*", "-Arith.*"):
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for who, program in (("front_end", FRONT_END), ("reference", REFERENCE)):
                for kind in ("xml", "json"):
                    path = os.path.join(folder, f"{who}.{kind}")
                    run(program, [f"--gtest_output={kind}:{path}", f"--gtest_filter={filter_text}"])
                    paths[who, kind] = path
            if have_xmllint:
                checked = subprocess.run(
                    ["xmllint", "--noout", "--schema", os.path.join(HERE, "gtest.xsd"),
                     paths["front_end", "xml"], paths["reference", "xml"]],
                    capture_output=True, text=True, timeout=TIMEOUT)
                expect(f"the XML documents for {filter_text} keep to the schema",
                       (checked.returncode, checked.stderr.count("validates")), (0, 2))
            expect(f"XML document for {filter_text}", xml_summary(paths["front_end", "xml"]),
                   xml_summary(paths["reference", "xml"]))
            expect(f"JSON document for {filter_text}", json_summary(paths["front_end", "json"]),
                   json_summary(paths["reference", "json"]))
    # A listing's documents, which tools read to find each test's source:
    # the same but for where the tests are written.
    with tempfile.TemporaryDirectory() as folder:
        listed = {}
        for who, program in (("front_end", FRONT_END), ("reference", REFERENCE)):
            for kind in ("xml", "json"):
                path = os.path.join(folder, f"{who}.{kind}")
                run(program, ["--gtest_list_tests", f"--gtest_output={kind}:{path}"])
                with open(path, encoding="utf-8") as document:
                    text = document.read()
                if kind == "xml":
                    listed[who, kind] = re.sub(r' file="[^"]*" line="\d+"', "", text)
                else:
                    tree = json.loads(text)
                    for suite in tree["testsuites"]:
                        for test in suite["testsuite"]:
                            test.pop("file"), test.pop("line")
                    listed[who, kind] = tree
        for kind in ("xml", "json"):
            expect(f"the listing's {kind} document", listed["front_end", kind],
                   listed["reference", kind])
    # A folder gets a file named after the program, by variable as by flag.
    with tempfile.TemporaryDirectory() as folder:
        run(FRONT_END, [], {"GTEST_OUTPUT": f"json:{folder}/"})
        named = os.path.join(folder, os.path.basename(FRONT_END) + ".json")
        expect("GTEST_OUTPUT=json:FOLDER/ names the file after the program",
               os.path.exists(named), True)
        run(FRONT_END, ["--gtest_output=xml", "--gtest_filter=Arith.Adds"], cwd=folder)
        expect("--gtest_output=xml writes test_detail.xml",
               os.path.exists(os.path.join(folder, "test_detail.xml")), True)


def shown(text, what):
    """What each test of the suites table says of itself ("process",
    "folder"), by test."""
    found = {}
    current = None
    for line in text.splitlines():
        if line.startswith("[ RUN      ] "):
            current = line[13:]
        elif line.startswith(what + " ") and current:
            found[current] = line.split(maxsplit=1)[1]
    return found


def processes(text):
    """Each test's process, from the suites table's lines."""
    return shown(text, "process")


def check_suites():
    """Each suite's tests one after another in one process, several suites
    at once; a suite marked safe on several threads."""
    with tempfile.TemporaryDirectory() as folder:
        env = {"HARNESS_FRONT_END_TABLE": "suites", "HARNESS_MEETING_DIR": folder}
        status, out, err = run(FRONT_END, ["--gtest_filter=Serial.*:Meet*", "--test-threads=4"],
                               env)
        expect(f"suites run apart and at once ({err.strip()})", status, 0)
        shown = processes(out)
        serial = {shown.get(f"Serial.{n}") for n in ("First", "Second", "Third", "Fourth")}
        expect("a suite's tests share one process", len(serial), 1)
        expect("suites that run at once have processes of their own",
               len({next(iter(serial)), shown.get("MeetA.Arrives"), shown.get("MeetB.Arrives")}), 3)
    with tempfile.TemporaryDirectory() as folder:
        env = {"HARNESS_FRONT_END_TABLE": "suites", "HARNESS_MEETING_DIR": folder,
               "SERVICE_TEST_UNSTABLE": "1"}
        status, out, err = run(FRONT_END, ["-Z", "unstable-options", "--parallel-suite", "Together",
                                           "--test-threads", "4", "--show-output", "Together."],
                               env)
        expect(f"a suite marked safe runs its tests at once ({err.strip()})", status, 0)
        expect("... in one process", len(set(re.findall(r"process (\d+)", out))), 1)
    check_suite_folders()
    # Without a thread count the pool may pass it while tests wait, but never
    # inside a suite that runs one test at a time.
    status, out, err = run(FRONT_END, ["--gtest_filter=Serial.*"],
                           {"HARNESS_FRONT_END_TABLE": "suites"})
    expect(f"a suite's tests that wait still run one at a time ({err.strip()})",
           (status, len(set(processes(out).values()))), (0, 1))
    env = {"HARNESS_FRONT_END_TABLE": "suites", "SERVICE_TEST_ISOLATE": "1"}
    status, out, _ = run(FRONT_END, ["--gtest_filter=Serial.*"], env)
    expect("isolation gives every test a process", (status, len(set(processes(out).values()))),
           (0, 4))


def check_suite_folders():
    """Suites that run at once write in temporary folders of their own,
    removed with what is in them when the run ends; one thread keeps the
    folder the user gave."""
    with tempfile.TemporaryDirectory() as meeting, tempfile.TemporaryDirectory() as base:
        env = {"HARNESS_FRONT_END_TABLE": "suites", "HARNESS_MEETING_DIR": meeting,
               "TMPDIR": base, "TEST_TMPDIR": ""}
        status, out, err = run(FRONT_END, ["--gtest_filter=Serial.*:Meet*", "--test-threads=4"],
                               env)
        folders = shown(out, "folder")
        expect(f"a run with folders per process ({err.strip()})", status, 0)
        serial = {folders.get(f"Serial.{n}") for n in ("First", "Second", "Third", "Fourth")}
        expect("a suite's tests share their process's folder", len(serial), 1)
        mine = {next(iter(serial)), folders.get("MeetA.Arrives"), folders.get("MeetB.Arrives")}
        expect("suites that run at once have folders of their own", len(mine), 3)
        expect("... under TMPDIR", all(f and f.startswith(base + "/") for f in mine), True)
        expect("... removed with their files at the end", os.listdir(base), [])
        status, out, _ = run(FRONT_END, ["--gtest_filter=Serial.*", "--test-threads=1"],
                             {**env, "TEST_TMPDIR": base})
        expect("one thread keeps TEST_TMPDIR", set(shown(out, "folder").values()), {base})
def verdicts(text):
    """Each test's verdict lines, in order: (name, "OK" or "FAILED")."""
    found = []
    for line in text.splitlines():
        match = re.match(r"^\[ {7}(OK) \] (\S+) \(|^\[  (FAILED)  \] (\S+) \(", line)
        if match:
            found.append((match.group(2) or match.group(4), match.group(1) or match.group(3)))
    return found


CLAIM_SUITES = ["First.A", "First.B", "Crash.Before", "Crash.Dies", "Crash.After", "Crash.Last",
                "Later0.T", "Later1.T", "Later2.T", "Later3.T"]


def check_claims():
    """Executors that die while suites are left to claim: the test that ran
    fails, the rest of its suite runs in another process, every suite after
    it runs, each test once, and with one thread in GoogleTest's order."""
    env = {"HARNESS_FRONT_END_TABLE": "claims"}
    again = dict(env, HARNESS_FRONT_END_THREAD_FIRST="1")
    for threads, variables in (([], env), (["--test-threads=1"], env),
                               (["--test-threads=4"], env), ([], again)):
        status, out, err = run(FRONT_END, ["--gtest_filter=First.*:Crash.*:Later*"] + threads,
                               variables)
        threads = threads + (["started again"] if variables is again else [])
        got = verdicts(out)
        expect(f"a crash in a claimed suite {threads} ({err.strip()})",
               (status, sorted(got)),
               (1, sorted((n, "FAILED" if n == "Crash.Dies" else "OK") for n in CLAIM_SUITES)))
        shown = processes(out)
        expect(f"... the rest of the suite runs in another process {threads}",
               shown.get("Crash.Before") != shown.get("Crash.After") and
               shown.get("Crash.After") == shown.get("Crash.Last"), True)
        expect(f"... named by how it died {threads}",
               "killed by signal 9" in out, True)
        if threads == ["--test-threads=1"]:
            expect("... in GoogleTest's order with one thread", ran(out), CLAIM_SUITES)
    for filter, wanted in (("Fail.*:Next.*", ["Fail.Fails"]),
                           ("First.*:Crash.*:Later*", CLAIM_SUITES[:4])):
        status, out, _ = run(FRONT_END, [f"--gtest_filter={filter}", "--gtest_fail_fast",
                                         "--test-threads=1"], env)
        expect(f"fail fast claims no more suites ({filter})", (status, started(out)), (1, wanted))
    # A test that writes over the list of suites the executors claim from:
    # the suites it hid from them run all the same, each test reported once.
    # The writer fails when the reporter had heard it start, else it runs
    # again.
    for threads in ([], ["--test-threads=1"]):
        status, out, err = run(FRONT_END, ["--gtest_filter=Scribble.*:Later*"] + threads, env)
        got = dict(verdicts(out))
        writer = got.pop("Scribble.Writes", None)
        expect(f"a list of suites written over loses none {threads} ({err.strip()})",
               (status, writer, sorted(got.items()), len(verdicts(out))),
               (1 if writer == "FAILED" else 0, writer or "OK",
                sorted([("Scribble.After", "OK")] + [(f"Later{i}.T", "OK") for i in range(4)]), 6))
    # Executors that die before they claim a suite would die so again: each
    # costs a test, so the run ends.
    status, out, _ = run(FRONT_END, ["--gtest_filter=First.*:Crash.Before"],
                         dict(again, HARNESS_FRONT_END_DIES_AS_EXECUTOR="1"))
    expect("executors that die on their way up end the run, a test each",
           (status, sorted(verdicts(out)), out.count("before the test started")),
           (1, [("Crash.Before", "FAILED"), ("First.A", "FAILED"), ("First.B", "FAILED")], 3))
    # The kill lands at a moment the delay picks: as the test ends, as its
    # executor claims the next suite, as that suite's first test runs.
    names = ["KillSoon.Arms", "Next.One", "Next.Two", "Later0.T", "Later1.T"]
    for delay in ("0", "50", "200", "1000"):
        for threads in ([], ["--test-threads=1"]):
            status, out, err = run(FRONT_END, ["--gtest_filter=KillSoon.*:Next.*:Later0.*:Later1.*"]
                                   + threads, dict(env, HARNESS_KILL_DELAY_US=delay))
            got = verdicts(out)
            failed = [n for n, v in got if v == "FAILED"]
            expect(f"an executor killed at {delay} us {threads}: each test once ({err.strip()})",
                   sorted(n for n, _ in got), sorted(names))
            # Killed between tests, it fails the run but no test; or it
            # ended before the kill.
            died_between = "the tests' process was killed" in out + err
            expect(f"... at most one test fails for it, and the run {delay} {threads}: {failed}",
                   (len(failed) <= 1, status), (True, 1 if failed or died_between else 0))


for check in (check_colors, check_filters_selecting_nothing, check_own_main, check_suites, check_failures, check_listings, check_console, check_shards, check_statuses, check_fail_fast,
              check_shuffle, check_documents, check_claims):
    check()

if failures:
    print(f"{len(failures)} checks failed:")
    for failure in failures:
        print(failure)
    sys.exit(1)
print("the front end reads GoogleTest's command line as GoogleTest does")
