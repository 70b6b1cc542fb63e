// Runs the fixture table as a real process and compares whole reports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "generated_table.hpp"
#include "golden.hpp"
#include "process.hpp"

namespace {

using harness::testing::golden;
using harness::testing::normalise_report;
using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;
using harness::testing::with_fixture_lines;

// Most tests below go through here; those that need another program or a generated table call
// run_process themselves. The default options add no variables and leave the output as run_process
// sets it up.
ProcessResult run_fixture(const std::vector<std::string>& args,
                          const ProcessOptions& options = {}) {
    return run_process(HARNESS_FIXTURE, args, options);
}

// One command line with everything that can be seen of its run: the exit status, the report and
// the standard error. The title serves as the trace when a case fails.
struct ReportCase {
    const char* title;
    std::vector<std::string> args;
    // Set for this case's run alone, so that one case's variables don't reach the next.
    std::vector<std::pair<std::string, std::string>> env;
    int exit_status;
    // The file of the expected report, normalised: golden/cli/REPORT,
    // beside this file.
    const char* report;
    // Empty unless given, so a case that leaves it out asserts that nothing was written to
    // standard error.
    std::string err{};
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Several cases name the same report file, which asserts that their command lines
// print the same: SERVICE_TEST_NOCAPTURE=yes and --no-capture share no_capture.txt, for example.
// Cases that run several tests mostly ask for one thread, as the order of results would otherwise
// vary.
const std::vector<ReportCase>& report_cases() {
    static const std::vector<ReportCase> cases = {
        {"one failure leaves the others ok",
         {"--test-threads", "1", "--exact", "passes", "fails_plain_check", "prints_then_passes"},
         {},
         101,
         "one_failure.txt"},
        {"an equality check shows both sides",
         {"--test-threads", "1", "--exact", "fails_equality_check"},
         {},
         101,
         "equality_check.txt"},
        {"terse: one character per test, a failure on its own line",
         {"-q", "--test-threads", "1", "--exact", "passes", "fails_plain_check",
          "prints_then_passes"},
         {},
         101,
         "terse_failure.txt"},
        {"ignored tests, with and without a message",
         {"--test-threads", "1", "ignored"},
         {},
         0,
         "ignored.txt"},
        {"--ignored runs only the ignored ones",
         {"--test-threads", "1", "--ignored", "with_message"},
         {},
         0,
         "ignored_only.txt"},
        {"--include-ignored runs them beside the others",
         {"--test-threads", "1", "--include-ignored", "--exact", "passes", "ignored_with_message"},
         {},
         0,
         "include_ignored.txt"},
        {"expected failures",
         {"--test-threads", "1", "expected_"},
         {},
         101,
         "expected_failures.txt"},
        {"a returned failure and an uncaught exception",
         {"--test-threads", "1", "--exact", "returns_status_two", "throws_exception"},
         {},
         101,
         "returned_failure_and_exception.txt"},
        {"--show-output shows what passing tests wrote",
         {"--test-threads", "1", "--show-output", "--exact", "passes", "prints_then_passes"},
         {},
         0,
         "show_output.txt"},
        {"--no-capture lets output through where the test writes it",
         {"--test-threads", "1", "--no-capture", "--exact", "prints_then_passes"},
         {},
         0,
         "no_capture.txt",
         "to stderr\nto clog\n"},
        {"SERVICE_TEST_NOCAPTURE turns capture off like --no-capture",
         {"--test-threads", "1", "--exact", "prints_then_passes"},
         {{"SERVICE_TEST_NOCAPTURE", "yes"}},
         0,
         "no_capture.txt",
         "to stderr\nto clog\n"},
        {"SERVICE_TEST_NOCAPTURE=0 keeps capture on",
         {"--test-threads", "1", "--exact", "prints_then_passes"},
         {{"SERVICE_TEST_NOCAPTURE", "0"}},
         0,
         "captured_prints.txt"},
        {"--bench without --test runs no test",
         {"--test-threads", "1", "--bench", "--exact", "passes"},
         {},
         0,
         "bench_only.txt"},
        {"--bench --test runs tests",
         {"--test-threads", "1", "--bench", "--test", "--exact", "passes"},
         {},
         0,
         "passes_alone.txt"},
        {"--color always colours the result words",
         {"--test-threads", "1", "--color", "always", "--exact", "passes", "ignored_with_message"},
         {},
         0,
         "colour_always.txt"},
        {"--color auto does not colour a pipe",
         {"--test-threads", "1", "--color", "auto", "--exact", "passes"},
         {},
         0,
         "passes_alone.txt"},
        {"a filter that matches nothing", {"no_such_test"}, {}, 0, "none_run.txt"},
        {"--skip may be repeated; -- ends the options",
         {"--test-threads", "1", "--skip", "fails", "--skip=expected", "--", "--skip", "fail"},
         {},
         0,
         "none_run.txt"},
        {"the slow test is noticed while it runs",
         {"--test-threads", "2"},
         {{"HARNESS_FIXTURE_TABLE", "slow"}},
         0,
         "slow_notice.txt"},
        {"with one thread the notice follows the started line",
         {"--test-threads", "1", "sleeps"},
         {{"HARNESS_FIXTURE_TABLE", "slow"}},
         0,
         "slow_notice_one_thread.txt"},
        {"--list prints names in order and a count", {"--list", "fails"}, {}, 0, "list.txt"},
        {"--list counts one test in the singular",
         {"--list", "--exact", "passes"},
         {},
         0,
         "list_one.txt"},
        {"--list with nothing selected", {"--list", "nothing"}, {}, 0, "list_none.txt"},
        {"--list in the terse format prints the names only",
         {"--list", "--format", "terse", "fails"},
         {},
         0,
         "list_terse.txt"},
    };
    return cases;
}

TEST(HarnessReport, MatchesWholeReports) {
    for (const ReportCase& c : report_cases()) {
        SCOPED_TRACE(c.title);
        ProcessOptions options;
        options.env = c.env;
        const ProcessResult result = run_fixture(c.args, options);
        EXPECT_EQ(result.exit_status, c.exit_status);
        // The two sides are prepared differently: the actual output is normalised, because it
        // holds times that vary, while the stored file is already normalised and gets the
        // fixture's line numbers filled in.
        EXPECT_EQ(normalise_report(result.out),
                  with_fixture_lines(golden(std::string("cli/") + c.report)));
        EXPECT_EQ(result.err, c.err);
    }
}

// One refused command line or variable.
struct ErrorCase {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    // The message alone, without the "error: " in front and the newline behind it, which the test
    // adds.
    std::string err{};
};

TEST(HarnessCommandLine, RefusesBadInputWithItsMessage) {
    // The rows go from bad values of one option to unknown, repeated and conflicting options, then
    // to unstable ones and bad surroundings. For --test-threads, 0 has a message of its own,
    // whereas -2 is reported as not a number at all and a number that is too large is told apart
    // from one that can't be read.
    const ErrorCase cases[] = {
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "abc"},
         {},
         "argument for --test-threads must be a number > 0 (error: 'abc' is not a number)"},
        {{"--test-threads=-2"},
         {},
         "argument for --test-threads must be a number > 0 (error: '-2' is not a number)"},
        {{"--test-threads", "99999999999999999999"},
         {},
         "argument for --test-threads must be a number > 0 (error: '99999999999999999999' is too "
         "large)"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"--no-such-option"}, {}, "Unrecognized option: 'no-such-option'"},
        {{"--no-such=1"}, {}, "Unrecognized option: 'no-such'"},
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"-qx"}, {}, "Unrecognized option: 'x'"},
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"-h", "--help"}, {}, "Option 'help' given more than once"},
        {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        {{"--color", "sometimes"},
         {},
         "argument for --color must be auto, always, or never (was sometimes)"},
        {{"--format", "xml"},
         {},
         "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--include-ignored", "--ignored"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--format", "json"}, {}, "the format json is unstable and needs -Z unstable-options"},
        {{"--format=junit"}, {}, "the format junit is unstable and needs -Z unstable-options"},
        {{"--shuffle"}, {}, "the option --shuffle is unstable and needs -Z unstable-options"},
        {{"--fail-fast"}, {}, "the option --fail-fast is unstable and needs -Z unstable-options"},
        {{"-Z", "unstable-options"},
         {},
         "the option -Z is only accepted where unstable features are permitted (build option "
         "SERVICE_UNSTABLE_TESTS, or SERVICE_TEST_UNSTABLE=1)"},
        {{"-Zother"},
         {{"SERVICE_TEST_UNSTABLE", "1"}},
         "Unrecognized argument to -Z: 'other' (the only one is unstable-options)"},
        {{"--report-time"},
         {{"SERVICE_TEST_UNSTABLE", "1"}},
         "the option --report-time is unstable and needs -Z unstable-options"},
        // One process case of a bad variable shows it ends the run; the rule
        // itself is tested with the resolve step.
        {{},
         {{"SERVICE_TEST_THREADS", "two"}},
         "SERVICE_TEST_THREADS must be a positive integer (was two)"},
        {{"--logfile", "/nonexistent-dir/log"},
         {},
         "cannot open the log file /nonexistent-dir/log: No such file or directory"},
    };
    for (const ErrorCase& c : cases) {
        // The cases have no title, so the message names the one that failed.
        SCOPED_TRACE(c.err);
        ProcessOptions options;
        options.env = c.env;
        const ProcessResult result = run_fixture(c.args, options);
        EXPECT_EQ(result.exit_status, 101);
        // Bad input has to be found before the report starts, so not even the "running" line may
        // appear.
        EXPECT_EQ(result.out, "");
        // For the first row this gives "error: argument for --test-threads must not be 0" and a
        // newline.
        std::string expected_err = "error: " + c.err + "\n";
        // The test for empty must come first: the SERVICE_TEST_THREADS row has no arguments, and
        // front() on an empty vector is undefined.
        if (!c.args.empty() && c.args.front() == "--logfile") {
            // The warning stands before the error because the option is reported as deprecated
            // before its file is opened.
            expected_err = "warning: `--logfile` is deprecated\n" + expected_err;
        }
        EXPECT_EQ(result.err, expected_err);
    }
}

// The counterpart of the -Z row in the refused cases: the same flag is accepted once the variable
// permits it, and --fail-fast with it.
TEST(HarnessCommandLine, AcceptsUnstableOptionsWhenPermitted) {
    ProcessOptions options;
    options.env = {{"SERVICE_TEST_UNSTABLE", "1"}};
    const ProcessResult result =
        run_fixture({"-Z", "unstable-options", "--fail-fast", "--exact", "passes"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST(HarnessCommandLine, HelpListsEveryShownOption) {
    // Both --format not-checked and an unknown format are alike to the parser, yet the run must
    // succeed: a request for help is answered before the value of --format is judged.
    const ProcessResult result = run_fixture({"--help", "--format", "not-checked"});
    // Ends the test on failure, since the searches below would say little about a text that isn't
    // the help.
    ASSERT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const std::string& help = result.out;
    // HARNESS_FIXTURE is joined to its neighbours at compile time, so it must be a string literal.
    // The usage line shows the program by the path it was started with.
    EXPECT_TRUE(help.starts_with("Usage: " HARNESS_FIXTURE " [OPTIONS] [FILTERS...]\n"));
    // Every shown option in order, each with its hint and first help line.
    const char* const lines[] = {
        "        --include-ignored\n            Run ignored and not ignored tests\n",
        "        --ignored\n            Run only ignored tests\n",
        "        --force-run-in-process\n",
        "        --exclude-should-panic\n",
        "        --test\n            Run tests and not benchmarks\n",
        "        --bench\n            Run benchmarks instead of tests\n",
        "        --list\n            List all tests and benchmarks\n",
        "        --fail-fast\n            Don't start new tests after the first failure\n",
        "    -h, --help\n            Display this message\n",
        "        --logfile PATH\n            Write logs to the specified file (deprecated)\n",
        "        --no-capture\n            don't capture stdout/stderr of each task, allow "
        "printing directly\n",
        "        --test-threads n_threads\n            Number of threads used for running tests "
        "in parallel\n",
        "        --skip FILTER\n            Skip tests whose names contain FILTER (this flag can "
        "be used multiple times)\n",
        "    -q, --quiet\n            Display one character per test instead of one line. Alias "
        "to --format=terse\n",
        "        --exact\n            Exactly match filters rather than by substring\n",
        "        --color auto|always|never\n"
        "            Configure coloring of output:\n"
        "            auto   = colorize if stdout is a tty and tests are run on serially "
        "(default);\n"
        "            always = always colorize output;\n"
        "            never  = never colorize output;\n",
        "        --format pretty|terse|json|junit\n"
        "            Configure formatting of output:\n"
        "            pretty = Print verbose output;\n"
        "            terse  = Display one character per test;\n"
        "            json   = Output a json document;\n"
        "            junit  = Output a JUnit document\n",
        "        --show-output\n            Show captured stdout of successful tests\n",
        "    -Z unstable-options\n",
        "        --report-time\n",
        "        --ensure-time\n",
        "        --shuffle\n            Run tests in random order\n",
        "        --shuffle-seed SEED\n            Run tests in random order; seed the random "
        "number generator with SEED\n",
    };
    std::size_t at = 0;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // Each search starts where the previous entry was found, so the entries must appear in
        // this order as well as be present. An option moved above its predecessor is not found
        // from there on.
        const std::size_t found = help.find(line, at);
        // Stops at the first missing entry: with at set to npos, every later search would fail too
        // and hide the one that matters.
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    // The old spelling is still accepted, as the next test shows, but it must not be advertised.
    EXPECT_EQ(help.find("--nocapture"), std::string::npos);
}

// Text on the run's own standard error is the sign that capture is off; the same two lines are
// expected for --no-capture in the report cases.
TEST(HarnessCommandLine, DeprecatedNocaptureStillWorks) {
    const ProcessResult result =
        run_fixture({"--nocapture", "--test-threads", "1", "--exact", "prints_then_passes"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "to stderr\nto clog\n");
}

TEST(HarnessOutput, LogfileRecordsEveryResult) {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // six X characters.
    char path[] = "/tmp/harness-log-XXXXXX";
    // Creates the file, so its name is reserved for this run. The descriptor is closed right
    // after, as the fixture opens the file by name.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const ProcessResult result =
        run_fixture({"--logfile", path, "--exact", "passes", "fails_plain_check",
                     "ignored_with_message", "--test-threads", "1"});
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.err, "warning: `--logfile` is deprecated\n");
    std::ifstream log(path);
    std::stringstream text;
    text << log.rdbuf();
    // One line for each test, with the result first. The order is not that of the filters, where
    // passes comes first.
    EXPECT_EQ(text.str(), "failed fails_plain_check\nignored ignored_with_message\nok passes\n");
    // The checks after the run are all EXPECT, so the file is removed even when one of them fails.
    std::remove(path);
}

// The selected test itself passes, so a status of 101 can come only from the output that could not
// be written. Listing, report and help each have a message of their own, which shows where the
// failure was noticed.
TEST(HarnessOutput, UnwritableReportNeverExitsZero) {
    struct Case {
        std::vector<std::string> args;
        ProcessOptions options;
        std::string err;
    };
    ProcessOptions full;
    // Every write to this device fails with "No space left on device", which stands in for a full
    // disk without filling one.
    full.stdout_path = "/dev/full";
    ProcessOptions closed;
    // Here a write meets a pipe that nobody reads. The expected message and status also show that
    // the run handles the error and is not ended by SIGPIPE.
    closed.close_stdout = true;
    const Case cases[] = {
        {{"--list"}, full, "error: io error when listing tests: No space left on device\n"},
        {{"--list"}, closed, "error: io error when listing tests: Broken pipe\n"},
        {{"--exact", "passes"},
         full,
         "error: io error when writing the report: No space left on device\n"},
        {{"--exact", "passes"}, closed, "error: io error when writing the report: Broken pipe\n"},
        {{"--help"}, full, "error: io error when writing the help: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProcessResult result = run_fixture(c.args, c.options);
        EXPECT_EQ(result.exit_status, 101);
        EXPECT_EQ(result.err, c.err);
    }
}

// A newly opened file gets the lowest free descriptor. If the program starts without descriptor 1,
// its log file could take that number and the report would land in the log.
TEST(HarnessOutput, AClosedStandardOutputIsNeverReused) {
    char path[] = "/tmp/harness-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ProcessOptions options;
    // Differs from close_stdout: there is no descriptor at all, so the error is "Bad file
    // descriptor" and not "Broken pipe".
    options.no_stdout = true;
    const ProcessResult result =
        run_fixture({"--logfile", path, "--test-threads", "1", "--exact", "passes"}, options);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.err,
              "warning: `--logfile` is deprecated\n"
              "error: io error when writing the report: Bad file descriptor\n");
    std::ifstream log(path);
    std::stringstream text;
    text << log.rdbuf();
    // The log holds its own line and nothing of the report, which is what shows that descriptor 1
    // was not reused for it.
    EXPECT_EQ(text.str(), "ok passes\n");
    std::remove(path);
}

TEST(HarnessOutput, ASlowReaderOfANonBlockingPipeGetsTheWholeReport) {
    ProcessOptions options;
    // A line such as "test generated_00000 ... ok" takes 28 bytes with its newline, so 3000 of
    // them make 84000 bytes, more than the 65536 a Linux pipe holds by default.
    options.env = {{"HARNESS_FIXTURE_TABLE", "many"}, {"HARNESS_FIXTURE_COUNT", "3000"}};
    options.nonblocking_stdout = true;
    // Nothing is read for the first 300 ms, so the pipe can fill up. A write to a full
    // non-blocking pipe fails at once instead of waiting, and a writer that gave up there would
    // lose the rest of the report.
    options.first_read_after = std::chrono::milliseconds(300);
    const ProcessResult result = run_process(HARNESS_FIXTURE, {"--test-threads", "4"}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // One line for each test and five around them: a blank line and the "running" line before,
    // then a blank line, the summary and another blank line after. A lost or doubled piece changes
    // the count.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3000 + 5);
    EXPECT_NE(normalise_report(result.out)
                  .find("test result: ok. 3000 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                        "out; finished in <TIME>s\n\n"),
              std::string::npos);
}

TEST(HarnessOutput, BacktraceOnRequest) {
    // The same checks run on every build of the fixture there is; the static one takes part only
    // where the build defines its path.
    std::vector<const char*> programs = {HARNESS_FIXTURE};
#ifdef HARNESS_FIXTURE_STATIC
    programs.push_back(HARNESS_FIXTURE_STATIC);
#endif
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        ProcessOptions options;
        options.env = {{"SERVICE_TEST_BACKTRACE", "1"}};
        const ProcessResult result =
            run_process(program, {"--exact", "fails_plain_check"}, options);
        EXPECT_EQ(result.exit_status, 101);
        EXPECT_NE(result.out.find("stack backtrace:\n"), std::string::npos) << result.out;
        // Frames of the program are named by function, others by their
        // exported symbol or by module and offset; never by a machine path.
        EXPECT_NE(result.out.find("harness::detail::execute_test("), std::string::npos)
            << result.out;
        // A space followed by a slash is how an absolute path would begin inside a line, so its
        // absence covers the whole output and not just the frames.
        EXPECT_EQ(result.out.find(" /"), std::string::npos) << result.out;
        // The hint tells how to ask for a backtrace, so it has no place in a report that already
        // holds one.
        EXPECT_EQ(result.out.find("note: run with SERVICE_TEST_BACKTRACE=1"), std::string::npos);
    }
}

// Generated tables: N tests, each printing its own name, some failing.
ProcessResult run_generated(std::size_t count, std::size_t fail_every,
                            const std::vector<std::string>& args, std::size_t fail_seed = 0) {
    ProcessOptions options;
    // The fixture reads its table's shape from the environment, so the numbers travel as text.
    // With fail_every and fail_seed both at 0 no test fails, which the wrapping test relies on.
    options.env = {{"HARNESS_FIXTURE_TABLE", "many"},
                   {"HARNESS_FIXTURE_COUNT", std::to_string(count)},
                   {"HARNESS_FIXTURE_FAIL_EVERY", std::to_string(fail_every)},
                   {"HARNESS_FIXTURE_FAIL_SEED", std::to_string(fail_seed)}};
    return run_process(HARNESS_FIXTURE, args, options);
}

// Must match the names the fixture gives its tests. Padding to five digits keeps them all the same
// length up to 99999: 7 becomes generated_00007. Even the largest 64-bit number, with 20 digits,
// fits the buffer: 10 + 20 characters and the final null make 31.
std::string generated_name(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "generated_%05zu", i);
    return name;
}

TEST(HarnessTerse, WrapsAfterEightySevenCharacters) {
    struct Case {
        std::size_t count;
        std::size_t fail_every;
    };
    // 200 tests wrap after 87 and 174 and leave 26 dots without a counter; 87 tests end exactly at
    // the wrap; in the last case tests 0 and 100 fail, the first at the start of a line and the
    // second in the middle of one.
    for (const Case c : {Case{200, 0}, Case{87, 0}, Case{200, 100}}) {
        SCOPED_TRACE(testing::Message() << c.count << " tests, failing every " << c.fail_every);
        const ProcessResult result =
            run_generated(c.count, c.fail_every, {"-q", "--test-threads", "1"});
        // The expected report, built by the rules it follows.
        std::string expected = "\nrunning " + std::to_string(c.count) + " tests\n";
        std::size_t column = 0;
        std::size_t failed = 0;
        for (std::size_t i = 0; i < c.count; ++i) {
            // The counter includes the test just handled, so it is i + 1: a wrap at index 86
            // prints " 87/200".
            const std::string progress =
                " " + std::to_string(i + 1) + "/" + std::to_string(c.count) + "\n";
            if (c.fail_every != 0 && i % c.fail_every == 0) {
                ++failed;
                // A failure closes the line of dots it interrupts, but not an empty one. With
                // failures at 0 and 100, test 0 prints no counter. Tests 1 to 87 fill a line that
                // ends in " 88/200", tests 88 to 99 leave 12 dots, and test 100 closes those with
                // " 101/200" before its own line.
                if (column != 0) {
                    expected += progress;
                    column = 0;
                }
                expected += generated_name(i) + " --- FAILED\n";
                // A failed test adds no dot, so it doesn't count towards the 87.
                continue;
            }
            expected += '.';
            // The counter appears as soon as the line is full, not when the next dot comes, so 87
            // tests end with " 87/87" and a newline.
            if (++column == 87) {
                expected += progress;
                column = 0;
            }
        }
        const std::size_t summary = result.out.find("\ntest result: ");
        const std::size_t sections = result.out.find("\nfailures:\n");
        // Needed before the calls to substr below, which throw when they start at npos.
        ASSERT_NE(summary, std::string::npos);
        // When nothing failed, sections is npos, the largest value, and min picks the summary.
        // Otherwise the failure sections come first and end the part that is compared.
        EXPECT_EQ(result.out.substr(0, std::min(summary, sections)), expected);
        EXPECT_EQ(normalise_report(result.out.substr(summary)),
                  "\ntest result: " + std::string(failed == 0 ? "ok" : "FAILED") + ". " +
                      std::to_string(c.count - failed) + " passed; " + std::to_string(failed) +
                      " failed; 0 ignored; 0 measured; 0 filtered out; finished in <TIME>s\n\n");
    }
}

TEST(HarnessCapture, KeepsEveryTestsOutputApartOnManyThreads) {
    constexpr std::size_t kCount = 500;
    constexpr std::size_t kSeed = 301;
    // No regular interval is used; the seed alone decides which tests fail, so failures are spread
    // among passing tests while 32 threads print at once.
    const ProcessResult result = run_generated(kCount, 0, {"--test-threads", "32"}, kSeed);
    EXPECT_EQ(result.exit_status, 101);
    // The tests write to standard error too, so an empty one shows that none of it got past the
    // capture.
    EXPECT_EQ(result.err, "");

    std::istringstream lines(result.out);
    std::string line;
    std::set<std::string> ok;
    std::set<std::string> failed;
    std::string section;  // the test whose captured output is being read
    std::size_t sections = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("test generated_")) {
            // The 5 is the length of "test ", taken off again from the position found: "test
            // generated_00007 ... ok" gives generated_00007.
            const std::string name = line.substr(5, line.find(" ... ") - 5);
            // insert reports false for a name that is already there, so a result printed twice is
            // caught. Any line that does not end in " ... ok" counts as failed.
            EXPECT_TRUE((line.ends_with(" ... ok") ? ok : failed).insert(name).second) << name;
        } else if (line.starts_with("---- ")) {
            // "---- " also has five characters, so "---- generated_00007 stdout ----" gives the
            // name in the same way. The name stays in force until the next heading.
            section = line.substr(5, line.find(" stdout") - 5);
            ++sections;
        } else if (line.starts_with("out ") || line.starts_with("err ")) {
            // Every line of captured output belongs to the section it is in.
            EXPECT_EQ(line.substr(4), section);
        } else if (line == "failures:" && sections != 0) {
            // The word "failures:" comes twice: before the sections, when the count is still 0,
            // and again before the closing list of names. After that no captured line may follow,
            // and with an empty section one would fail the comparison.
            section.clear();
        }
    }
    std::size_t expected_failed = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        // The fixture's rule is asked again with the same seed, so which tests should fail is
        // known without reading it from the report.
        const bool fails = harness::testing::generated_test_fails(i, 0, kSeed);
        expected_failed += fails ? 1 : 0;
        // Looks in the set the test belongs to; a test with the wrong result, or with none, gives
        // 0.
        EXPECT_EQ((fails ? failed : ok).count(generated_name(i)), 1u) << generated_name(i);
        if (!fails) {
            continue;
        }
        // Each failed test's section holds its three pairs of lines and its
        // failure, nothing of any other test.
        const std::string name = generated_name(i);
        // Searched for as one unbroken piece, so a foreign line anywhere inside it makes the
        // search fail. It stops at "failed at " because a source position follows.
        const std::string section_text = "---- " + name + " stdout ----\nout " + name + "\nerr " +
                                         name + "\nout " + name + "\nerr " + name + "\nout " +
                                         name + "\nerr " + name + "\n\nthread '" + name +
                                         "' failed at ";
        EXPECT_NE(result.out.find(section_text), std::string::npos) << name;
    }
    // Guards the test itself: with too few failures there would be few sections to mix up. More
    // than 500 / 8, that is at least 63, must fail.
    EXPECT_GT(expected_failed, kCount / 8);
    // The loop showed that each expected name is present; the sizes now rule out names that were
    // not expected, and the number of sections rules out a missing or repeated one.
    EXPECT_EQ(failed.size(), expected_failed);
    EXPECT_EQ(ok.size(), kCount - expected_failed);
    EXPECT_EQ(sections, expected_failed);
    EXPECT_NE(normalise_report(result.out)
                  .find("test result: FAILED. " + std::to_string(kCount - expected_failed) +
                        " passed; " + std::to_string(expected_failed) +
                        " failed; 0 ignored; 0 measured; 0 filtered out; finished in <TIME>s\n\n"),
              std::string::npos);
}

}  // namespace
