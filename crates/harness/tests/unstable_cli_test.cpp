// The options behind -Z unstable-options, and the isolating build, run as
// real processes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "golden.hpp"
#include "process.hpp"

namespace {

using harness::testing::golden;
using harness::testing::normalise_report;
using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;
using harness::testing::with_fixture_lines;

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the fixture programs as child processes and checks their exit status, stdout and stderr.
// Most tests go through run_unstable, which adds the two switches that turn the unstable options
// on. expect_reports drives a table of cases against golden reports, while other tests search the
// output for the parts that matter or compare two runs with each other. The isolating tests use a
// second fixture binary, and its crash table supplies tests that crash or hang. The test that
// kills the runner goes through /bin/sh instead, because the runner itself must die while its
// child lives on.
ProcessResult run_unstable(const char* program, std::vector<std::string> args, Env env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    options.env.emplace_back("SERVICE_TEST_UNSTABLE", "1");
    // Goes in front of the caller's arguments: {"--list"} becomes -Z unstable-options --list. The
    // vector is this function's own copy, so a caller can pass one list to several runs.
    args.insert(args.begin(), {"-Z", "unstable-options"});
    return run_process(program, args, options);
}

// One run and what it must produce. There is no field for stderr, since expect_reports requires it
// to be empty in each case.
struct Case {
    const char* title;
    std::vector<std::string> args;
    Env env;
    int exit_status;
    // The file of the expected report, normalised: golden/unstable_cli/REPORT,
    // beside this file.
    const char* report;
};

void expect_reports(const char* program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // All cases share the same assertion lines, so the title is what tells a failure's case
        // apart. The checks are EXPECT, not ASSERT, so the cases after a failing one still run.
        SCOPED_TRACE(c.title);
        const ProcessResult result = run_unstable(program, c.args, c.env);
        EXPECT_EQ(result.exit_status, c.exit_status);
        // Only the program's output is normalised here, because the golden file is stored in that
        // form. A report of "fail_fast.txt" is looked up as "unstable_cli/fail_fast.txt".
        EXPECT_EQ(normalise_report(result.out),
                  with_fixture_lines(golden(std::string("unstable_cli/") + c.report)));
        EXPECT_EQ(result.err, "");
    }
}

// A golden report fixes the order of its lines, so cases whose tests could finish in varying order
// pass --test-threads 1.
TEST(UnstableOptions, ChangeTheRunAsAsked) {
    expect_reports(HARNESS_FIXTURE,
                   {
                       {"--report-time adds each test's time",
                        {"--report-time", "--test-threads", "1", "--exact", "passes",
                         "fails_plain_check", "ignored_with_message"},
                        {},
                        101,
                        "report_time.txt"},
                       {"but not in the terse format",
                        {"--report-time", "-q", "--test-threads", "1", "--exact", "passes"},
                        {},
                        0,
                        "report_time_terse.txt"},
                       {"--ensure-time fails a test past its critical time",
                        {"--ensure-time", "--test-threads", "1", "sleeps"},
                        {{"HARNESS_FIXTURE_TABLE", "slow"}, {"SERVICE_TEST_TIME_UNIT", "100,200"}},
                        101,
                        "ensure_time.txt"},
                       {"--shuffle-seed fixes the start order",
                        {"--shuffle-seed", "42", "--test-threads", "1", "-q", "pass"},
                        {},
                        101,
                        "shuffle_seed.txt"},
                       // The two tests it never started count as ignored, so the counts
                       // add up to the three the header announced.
                       {"--fail-fast starts nothing after the first failure",
                        {"--fail-fast", "--test-threads", "1", "expected"},
                        {},
                        101,
                        "fail_fast.txt"},
                       {"--exclude-should-panic leaves out expected failures",
                        {"--exclude-should-panic", "expected"},
                        {},
                        0,
                        "exclude_should_panic.txt"},
                   });
}

TEST(UnstableOptions, ShuffleNamesItsSeedSoTheRunCanBeRepeated) {
    // Checks only that --shuffle and --list go together; the exit status is looked at on the last
    // line of the test.
    const ProcessResult first = run_unstable(HARNESS_FIXTURE, {"--shuffle", "--list"});
    const ProcessResult shuffled =
        run_unstable(HARNESS_FIXTURE, {"--shuffle", "--test-threads", "1"});
    std::smatch seed;
    // ASSERT, since the next run needs the captured digits: "(shuffle seed: 42)" gives "42" in
    // group 1. The match points into shuffled.out, which must stay alive and unchanged until the
    // seed is read.
    ASSERT_TRUE(std::regex_search(shuffled.out, seed, std::regex(R"(\(shuffle seed: ([0-9]+)\))")))
        << shuffled.out;
    const ProcessResult again =
        run_unstable(HARNESS_FIXTURE, {"--shuffle-seed", seed[1].str(), "--test-threads", "1"});
    // With one thread in both runs, the order of the report is the start order, so equal reports
    // mean the seed alone reproduced the shuffle.
    EXPECT_EQ(normalise_report(again.out), normalise_report(shuffled.out));
    EXPECT_EQ(first.exit_status, 0);
}

TEST(UnstableOptions, FailFastCountsTheTestsItNeverStarted) {
    const ProcessResult junit = run_unstable(
        HARNESS_FIXTURE, {"--fail-fast", "--test-threads", "1", "--format", "junit", "expected"});
    EXPECT_EQ(junit.exit_status, 101);
    // One failure and two tests never started make up the three selected: 1 + 2 = 3.
    EXPECT_NE(junit.out.find("failures=\"1\" tests=\"3\" skipped=\"2\""), std::string::npos)
        << junit.out;
    // A test that never started still gets its own entry, with zero time and the reason, so the
    // entries agree with the totals.
    EXPECT_NE(junit.out.find("<testcase classname=\"harness_fixture\" name=\"expected_to_fail\" "
                             "time=\"0.000\">\n      <skipped message=\"not started: the run "
                             "stopped early\"/>"),
              std::string::npos)
        << junit.out;
    const ProcessResult json = run_unstable(
        HARNESS_FIXTURE, {"--fail-fast", "--test-threads", "1", "--format", "json", "expected"});
    EXPECT_NE(json.out.find("\"passed\": 0, \"failed\": 1, \"ignored\": 2"), std::string::npos)
        << json.out;
}

TEST(UnstableOptions, MalformedTimeLimitsStopTheRun) {
    // In turn: not a number, one part only, a warning time (200) above the critical one (100), a
    // negative time, and three parts.
    for (const char* value : {"abc", "100", "200,100", "-1,5", "1,2,3"}) {
        SCOPED_TRACE(value);
        const ProcessResult result = run_unstable(HARNESS_FIXTURE, {"--report-time"},
                                                  {{"SERVICE_TEST_TIME_INTEGRATION", value}});
        EXPECT_EQ(result.exit_status, 101);
        // Nothing on stdout: the value is refused before any part of a report is printed.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("error: SERVICE_TEST_TIME_INTEGRATION must be "
                                          "WARN_MS,CRITICAL_MS with the warning time not above "
                                          "the critical one (was ") +
                                  value + ")\n");
    }
}

// In the isolating build each test runs in a child process; what a user sees
// of tests that pass or fail a check is the same as in-process.
TEST(IsolatingBuild, ReportsLikeTheInProcessBuild) {
    const std::vector<std::vector<std::string>> runs = {
        {"--test-threads", "1"},
        {"--test-threads", "1", "-q"},
        {"--test-threads", "1", "--show-output", "prints"},
        {"--test-threads", "1", "--no-capture", "prints"},
        {"--test-threads", "1", "--format", "json"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The in-process build's run serves as the expected result, so these argument lists need
        // no golden files.
        const ProcessResult in_process = run_unstable(HARNESS_FIXTURE, args);
        const ProcessResult isolated = run_unstable(HARNESS_FIXTURE_ISOLATING, args);
        EXPECT_EQ(isolated.exit_status, in_process.exit_status);
        // Times differ from run to run, and json shows them only as numbers.
        const std::regex json_time(R"("exec_time": [0-9.]+)");
        // Removes the key together with its number from both sides. For the runs that are not json
        // the pattern is expected to match nothing.
        EXPECT_EQ(std::regex_replace(normalise_report(isolated.out), json_time, ""),
                  std::regex_replace(normalise_report(in_process.out), json_time, ""));
        EXPECT_EQ(isolated.err, in_process.err);
    }
}

// Sanitizers catch a crash themselves unless told not to; the test wants the
// plain signal.
Env plain_signals() {
    // Each sanitizer runtime reads only its own variable, so all three can be set whichever one,
    // if any, is built in.
    return {{"ASAN_OPTIONS", "handle_segv=0"},
            {"TSAN_OPTIONS", "handle_segv=0"},
            {"UBSAN_OPTIONS", "handle_segv=0"}};
}

TEST(IsolatingBuild, ACrashOrAHangFailsOnlyItsOwnTest) {
    Env env = plain_signals();
    env.insert(env.end(),
               {{"HARNESS_FIXTURE_TABLE", "crash"}, {"SERVICE_TEST_TIME_UNIT", "100,300"}});
    // Taken before the run starts. The limit of 10 seconds lies well between the critical time of
    // 300 ms and the 30 seconds the hanging test would sleep, so a slow machine passes and a
    // missed kill does not.
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result =
        run_unstable(HARNESS_FIXTURE_ISOLATING, {"--ensure-time", "--test-threads", "1"}, env);
    // The hanging test sleeps for 30 seconds; it is killed at its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(normalise_report(result.out),
              with_fixture_lines(golden("unstable_cli/isolated_crash_and_hang.txt")));
}

bool process_gone(pid_t pid) {
    // A zombie no one has reaped yet counts as gone: it runs nothing.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // No line to read means the pid has no /proc entry any more: the process has ended and been
    // reaped.
    if (!std::getline(stat, text)) {
        return true;
    }
    // The state letter follows the name in parentheses: in "1234 (sh) Z 1" the match is at 8 and
    // the letter at 10. A line without ") " counts as a live process.
    const auto state = text.find(") ");
    return state != std::string::npos && text[state + 2] == 'Z';
}

TEST(IsolatingBuild, NoTestProcessOutlivesTheRunner) {
    char pid_file[] = "/tmp/harness-child-XXXXXX";
    // Replaces the X's in place, which is why pid_file is a writable array. The file starts empty,
    // so the shell loop's -s test holds until a pid has been written.
    const int fd = ::mkstemp(pid_file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The runner is killed while its child hangs, with no chance to clean up.
    const std::string command = std::string("(\"") + HARNESS_FIXTURE_ISOLATING +
                                "\" hangs & runner=$!; "
                                "while [ ! -s \"" +
                                pid_file +
                                "\" ]; do sleep 0.05; done; "
                                "kill -9 $runner; wait $runner; exit 0)";
    ProcessOptions options;
    options.env = {{"HARNESS_FIXTURE_TABLE", "crash"}, {"HARNESS_FIXTURE_PID_FILE", pid_file}};
    // The shell hands its environment on to the runner. Its wait returns once the killed runner is
    // dead, so from here on only the child can still be running.
    const ProcessResult killed = run_process("/bin/sh", {"-c", command}, options);
    // The command ends with exit 0 because wait would otherwise pass on the killed runner's
    // status, 137 (128 + 9).
    ASSERT_EQ(killed.exit_status, 0) << killed.err;
    std::ifstream file(pid_file);
    pid_t child = 0;
    ASSERT_TRUE(file >> child);
    std::remove(pid_file);
    // The child may end slightly after its runner, so its state is polled. Five seconds is far
    // less than the hanging test's 30-second sleep, so a child that merely finished its sleep
    // cannot pass for one that was ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!process_gone(child) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(process_gone(child)) << "test process " << child << " outlived its runner";
}

// A failed check that ends the process costs that test alone: the run goes
// on in a new process, and the report shows the check.
TEST(IsolatingBuild, ForceRunInProcessEndsOnlyTheTestAtAFailedCheck) {
    const ProcessResult result =
        run_unstable(HARNESS_FIXTURE_ISOLATING, {"--force-run-in-process", "--test-threads", "1",
                                                 "--exact", "fails_plain_check", "passes"});
    EXPECT_EQ(result.exit_status, 101);
    // One string holds both lines, so it also proves the order: "passes" ran after the check had
    // ended the earlier process.
    EXPECT_NE(result.out.find("test fails_plain_check ... FAILED\ntest passes ... ok\n"),
              std::string::npos)
        << result.out;
    // What the test printed before the check must survive the end of its process and still reach
    // the report.
    EXPECT_NE(result.out.find("---- fails_plain_check stdout ----\nabout to check\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("assertion failed: 1 + 1 == 3\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

}  // namespace
