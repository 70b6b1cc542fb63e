// The authoring forms (authoring_fixture.cpp) run as real processes, in
// both builds: every failure path fails with a message that says why, rows
// and types are tests like any other, and suites set up once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

using Env = std::vector<std::pair<std::string, std::string>>;

// The two builds of the fixture: the first runs its tests in one process, the second gives each
// test a process of its own. Tests that loop over this list expect the same from both; the others
// name one build, as in SuiteSetUpRunsOnceAroundItsTests, where the counts differ between them.
constexpr const char* kPrograms[] = {HARNESS_AUTHORING_FIXTURE,
                                     HARNESS_AUTHORING_FIXTURE_ISOLATING};

// Runs the fixture to its end and hands back its status and both output streams. Every run here
// goes through this function, so the limit below holds for all of them.
ProcessResult run(const char* program, const std::vector<std::string>& args, Env env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    // A fixture that hangs is killed after a minute, so it fails its test here instead of blocking
    // the whole suite.
    options.kill_after = std::chrono::seconds(60);
    return run_process(program, args, options);
}

// Unstable options need the -Z pair on the command line, so it goes in front of the caller's
// arguments: {"--tag", "slow"} becomes -Z unstable-options --tag slow. Both parameters are copies,
// so the caller's vectors stay as they were and can be passed again.
ProcessResult run_unstable(const char* program, std::vector<std::string> args, Env env = {}) {
    args.insert(args.begin(), {"-Z", "unstable-options"});
    env.emplace_back("SERVICE_TEST_UNSTABLE", "1");
    return run(program, args, std::move(env));
}

// Gives a path only and creates no file. The process id keeps test processes that run at the same
// time apart, but within one process the same stem gives the same path again. Whatever an earlier
// run left there is removed, so each call gives a fresh start.
std::string temp_file(const std::string& stem) {
    const auto path =
        std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(path);
    return path.string();
}

// A file that is missing or cannot be opened gives no lines, not an error, because the first
// getline fails. Callers therefore check for lines before they use front().
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One test of the fixture, by the full name that --exact takes, and the pieces of text that its
// report must contain.
struct FailurePath {
    const char* test;
    std::vector<const char*> says;
};

// Each fails, and says why in words.
const std::vector<FailurePath>& failure_paths() {
    // Built on the first call and shared after that. A piece may span several lines, which pins
    // their order and indentation, or stop in mid-line where the rest is left open, as after
    // "(SIGABRT" or after the difference of fails_double_eq.
    static const std::vector<FailurePath> paths = {
        {"BrokenSuite::fails_first",
         {"the set-up of the suite BrokenSuite failed: uncaught exception: std::runtime_error: "
          "\"no scratch directory\"\n  the test did not run"}},
        {"ThrowingFixture::fails_to_construct",
         {"constructing the fixture ThrowingFixture threw std::runtime_error: \"the port is "
          "taken\""}},
        {"FailingDestructor::fails_when_destroyed",
         {"assertion failed: open_handles == 0\n  left: 1\n right: 0"}},
        {"Counter::fails_and_is_destroyed", {"assertion failed: value == 3"}},
        {"param::fails_empty",
         {"the parameterised test has no rows to run: its list of values is empty"}},
        {"param::fails_to_read",
         {"reading its values threw std::runtime_error: \"the table file is missing\""}},
        {"param::fails_on_a_point/#1",
         {"assertion failed: param.x < 3",
          "context: parameter: {8 bytes: 03 00 00 00 04 00 00 00}"}},
        {"param::fails_on_odd/3", {"assertion failed: param % 2 == 0", "context: parameter: 3"}},
        {"checks::fails_double_eq",
         {"assertion failed: 0.1 + 0.2 is within 4 units in the last place of 0.31\n"
          "  left: 0.30000000000000004\n right: 0.31\n  difference: 0.009999999999999953, "}},
        {"checks::fails_near",
         {"assertion failed: 1.0 is within 0.25 of 1.5\n  left: 1\n right: 1.5\n"
          "  difference: 0.5, more than the tolerance 0.25"}},
        {"checks::fails_exact_values",
         {"  left: 0.30000000000000004\n right: 0.3", "  left: absent\n right: 3",
          "  left: \"x\"\n right: 2", "  left: std::byte{0x2a}\n right: std::byte{0x2b}",
          "  left: \"caf\xc3\xa9\"\n right: \"cafe\""}},
        {"checks::fails_matchers",
         {"assertion failed: ids matches the expectation\n"
          "  expected: a range with an element that is equal to 7, and a range whose size is "
          "greater than or equal to 2\n     found: [3, 1]",
          "  expected: a text that ends with \"x\", or a text that matches the regular expression "
          "\"^h.z\"\n     found: \"hello\"",
          "throws an exception whose message is as expected\n  expected: a message that is a text "
          "that contains \"permission\"\n  it threw std::runtime_error: \"disk full\"",
          "assertion failed: static_cast<void>(0) throws an exception whose message is as "
          "expected\n  expected: a message that is equal to \"anything\"\n  it threw nothing"}},
        {"death::fails_does_not_die",
         {"assertion failed: static_cast<void>(0) ends the process\n"
          "  the statement returned, and the process went on"}},
        {"death::fails_wrong_status",
         {"assertion failed: std::exit(4) exits with status 3\n  it exited with status 4",
          "assertion failed: std::abort() exits with status 3\n  it was killed by signal 6 "
          "(SIGABRT",
          "with standard error matching \"closing\"\n  its standard error does not match the "
          "pattern\n  its standard error: \"something else\\n\""}},
        {"death::fails_hangs",
         {"  the child was still running after 300 ms, and was killed with its process group"}},
        {"death::fails_check_in_statement",
         {"assertion failed: HARNESS_CHECK(1 == 2) ends the process\n"
          "  a check failed in the statement instead"}},
    };
    return paths;
}

// Runs one process for each program and path, so neither the status nor the output can come from
// another failing test.
TEST(Authoring, EveryFailurePathFailsAndSaysWhy) {
    for (const char* program : kPrograms) {
        for (const FailurePath& path : failure_paths()) {
            SCOPED_TRACE(std::string(program) + " " + path.test);
            const ProcessResult result = run(program, {"--exact", path.test});
            // A refused option also ends with 101 (see TagsSelectTests), so the status alone does
            // not show that the test ran. The FAILED line checked next does.
            EXPECT_EQ(result.exit_status, 101);
            EXPECT_NE(result.out.find(std::string("test ") + path.test + " ... FAILED"),
                      std::string::npos)
                << result.out;
            // Each piece is looked for in the whole output by itself, so their order is not
            // checked, and one that is missing does not keep the rest from being tried.
            for (const char* text : path.says) {
                EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
            }
            // It failed as a test fails, not by ending the run.
            EXPECT_EQ(result.err.find("ended the process"), std::string::npos) << result.err;
        }
    }
}

// Relies on a naming rule: a fixture test that is meant to fail has "fails_" in its name, and
// --skip leaves it out. One named otherwise would turn the status here into 101.
TEST(Authoring, EveryOtherFormPasses) {
    for (const char* program : kPrograms) {
        const ProcessResult result = run(program, {"--skip", "fails_"});
        EXPECT_EQ(result.exit_status, 0) << result.out;
        // The totals are those of the fixture without its "fails_" tests, the same in both builds.
        // Adding a row, a type or a passing test there changes the 31.
        EXPECT_NE(result.out.find("test result: ok. 31 passed; 0 failed; 1 ignored;"),
                  std::string::npos)
            << result.out;
    }
}

// In one process the suite is set up once, before its first test, and torn
// down once, after its last; each test's fixture is destroyed, failed or
// skipped. A process per test sets the suite up around its one test.
TEST(Authoring, SuiteSetUpRunsOnceAroundItsTests) {
    const std::string log = temp_file("authoring-suite");
    // Four threads let the suite's tests overlap, so the single set-up and tear-down are checked
    // while several tests may want the suite at once.
    const ProcessResult in_process = run(
        HARNESS_AUTHORING_FIXTURE, {"--test-threads", "4", "Counter::"}, {{"AUTHORING_LOG", log}});
    // The filter also takes in Counter::fails_and_is_destroyed, so the run as a whole fails.
    EXPECT_EQ(in_process.exit_status, 101) << in_process.out;
    std::vector<std::string> lines = lines_of(log);
    // Stops the test here if nothing was logged, since front() and back() need at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "counter suite set up");
    EXPECT_EQ(lines.back(), "counter suite torn down");
    EXPECT_EQ(std::ranges::count(lines, "counter suite set up"), 1);
    EXPECT_EQ(std::ranges::count(lines, "counter suite torn down"), 1);
    // One fixture object for each of the six Counter tests, against one set-up of the suite. The
    // equal count of destructions covers the failed and the skipped test too.
    EXPECT_EQ(std::ranges::count(lines, "counter constructed"), 6);
    EXPECT_EQ(std::ranges::count(lines, "counter destroyed"), 6);

    // The second run logs to the same path. Were the first run's lines still there, the set-ups
    // would come to 1 + 6 = 7 instead of 6.
    std::filesystem::remove(log);
    const ProcessResult isolated =
        run(HARNESS_AUTHORING_FIXTURE_ISOLATING, {"Counter::"}, {{"AUTHORING_LOG", log}});
    EXPECT_EQ(isolated.exit_status, 101) << isolated.out;
    lines = lines_of(log);
    // Six tests in six processes make six set-ups and six tear-downs.
    EXPECT_EQ(std::ranges::count(lines, "counter suite set up"), 6);
    EXPECT_EQ(std::ranges::count(lines, "counter suite torn down"), 6);
    std::filesystem::remove(log);
}

// A filter that leaves out the suite's last test to run: the run still
// tears it down once, at its end.
TEST(Authoring, FailFastStillTearsTheSuiteDown) {
    const std::string log = temp_file("authoring-fail-fast");
    // With one thread no other test is under way when the failure stops the run, so the tear-down
    // cannot come from a test that happens to finish later.
    const ProcessResult result =
        run_unstable(HARNESS_AUTHORING_FIXTURE, {"--fail-fast", "--test-threads", "1", "Counter::"},
                     {{"AUTHORING_LOG", log}});
    EXPECT_EQ(result.exit_status, 101) << result.out;
    const std::vector<std::string> lines = lines_of(log);
    EXPECT_EQ(std::ranges::count(lines, "counter suite set up"), 1);
    EXPECT_EQ(std::ranges::count(lines, "counter suite torn down"), 1);
    std::filesystem::remove(log);
}

TEST(Authoring, RowsAndTypesAreTestsInListingsReportsAndShards) {
    const ProcessResult listing = run(HARNESS_AUTHORING_FIXTURE, {"--list"});
    // The ": test" after each name pins where the name ends, so a longer name that merely begins
    // the same does not match.
    for (const char* name :
         {"param::squares/-4: test", "param::words/alpha: test", "param::words/#1: test",
          "param::pairs/2,true: test", "param::named_rows/ten: test", "Counter::adds/2: test",
          "typed::default_is_empty/std::string: test", "Stack::starts_empty/std::string: test",
          "typed::default_is_empty/unsigned char: test",
          "typed::default_is_empty/std::pair<int,long>: test", "first::same_name: test",
          "second::same_name: test"}) {
        EXPECT_NE(listing.out.find(name), std::string::npos) << name;
    }
    const ProcessResult junit =
        run_unstable(HARNESS_AUTHORING_FIXTURE, {"--format", "junit", "param::squares"});
    // The report's classname is the part before the last "::", while name keeps the full path with
    // the row.
    EXPECT_NE(junit.out.find("classname=\"param\" name=\"param::squares/-4\""), std::string::npos)
        << junit.out;
    EXPECT_NE(junit.out.find("classname=\"param\" name=\"param::squares/3\""), std::string::npos);
    // Two shards run every row once between them.
    std::string both;
    // param::pairs has four rows. Two passes in each shard make four, and the loop below finds
    // four different rows, so no row ran twice and none was left out.
    for (const char* index : {"0", "1"}) {
        const ProcessResult shard = run(HARNESS_AUTHORING_FIXTURE, {"param::pairs"},
                                        {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", index}});
        EXPECT_NE(shard.out.find("2 passed"), std::string::npos) << shard.out;
        both += shard.out;
    }
    for (const char* row : {"1,false", "1,true", "2,false", "2,true"}) {
        EXPECT_NE(both.find(std::string("test param::pairs/") + row + " ... ok"), std::string::npos)
            << row;
    }
}

TEST(Authoring, TagsSelectTests) {
    const ProcessResult slow = run_unstable(HARNESS_AUTHORING_FIXTURE, {"--tag", "slow"});
    EXPECT_NE(slow.out.find("running 2 tests"), std::string::npos) << slow.out;
    // Of the two tests tagged slow, one is also tagged db, and --skip-tag takes it out again,
    // which leaves one.
    const ProcessResult not_db =
        run_unstable(HARNESS_AUTHORING_FIXTURE, {"--tag", "slow", "--skip-tag", "db"});
    EXPECT_NE(not_db.out.find("running 1 test\ntest names::tagged_slow ... ok"), std::string::npos)
        << not_db.out;
    const ProcessResult listing =
        run_unstable(HARNESS_AUTHORING_FIXTURE, {"--list", "--format", "json", "names::tagged"});
    EXPECT_NE(listing.out.find("\"display_name\": \"a name with spaces, and \xc3\xa9\", \"tags\": "
                               "[\"slow\", \"db\"] }"),
              std::string::npos)
        << listing.out;
    // Goes through run and not run_unstable, so the -Z pair is absent and the option must be
    // refused by name on standard error.
    const ProcessResult stable = run(HARNESS_AUTHORING_FIXTURE, {"--tag", "slow"});
    EXPECT_EQ(stable.exit_status, 101);
    EXPECT_NE(stable.err.find("the option --tag is unstable and needs -Z unstable-options"),
              std::string::npos)
        << stable.err;
}

// Goes on one character after each match, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Each run of the selection is reported whole and counted; a test that
// fails only now and then is caught, and the run stops there when asked.
TEST(Authoring, RepeatRunsTheSelectionAgain) {
    // Without an option to stop, the run goes on past the failure: all four repetitions are
    // reported, three passed and one failed.
    const ProcessResult four = run_unstable(HARNESS_AUTHORING_FIXTURE, {"--repeat", "4", "flaky::"},
                                            {{"AUTHORING_RUNS", temp_file("runs")}});
    EXPECT_EQ(four.exit_status, 101);
    EXPECT_EQ(count_of(four.out, "running 1 test\n"), 4U) << four.out;
    EXPECT_EQ(count_of(four.out, "test result: ok. 1 passed;"), 3U) << four.out;
    EXPECT_EQ(count_of(four.out, "test result: FAILED. 0 passed; 1 failed;"), 1U) << four.out;
    EXPECT_TRUE(four.out.ends_with("repetitions: 4 run; 3 passed; 1 failed\n")) << four.out;

    // Either option ends the repetitions at the first failure. It comes in the third run, so three
    // of the nine are run. temp_file clears the path in each round, so the second option starts
    // from the same state as the first.
    for (const char* stop : {"--repeat-until-failure", "--fail-fast"}) {
        const ProcessResult stopped =
            run_unstable(HARNESS_AUTHORING_FIXTURE, {"--repeat", "9", stop, "flaky::"},
                         {{"AUTHORING_RUNS", temp_file("runs")}});
        EXPECT_EQ(stopped.exit_status, 101);
        EXPECT_TRUE(stopped.out.ends_with("repetitions: 3 run; 2 passed; 1 failed\n"))
            << stop << "\n"
            << stopped.out;
    }

    // A seed of its own for each run, each printed, the same for the same
    // first seed.
    // One thread, so the report's order is the start order alone.
    const std::vector<std::string> shuffled_args = {"--repeat",       "3", "--shuffle-seed", "7",
                                                    "--test-threads", "1", "param::squares"};
    const ProcessResult shuffled = run_unstable(HARNESS_AUTHORING_FIXTURE, shuffled_args);
    EXPECT_EQ(shuffled.exit_status, 0) << shuffled.out;
    EXPECT_NE(shuffled.out.find("running 3 tests (shuffle seed: 7)"), std::string::npos);
    // Three headers carry a seed but only one carries 7, so the second and third runs were
    // shuffled with other seeds.
    EXPECT_EQ(count_of(shuffled.out, "(shuffle seed: "), 3U);
    EXPECT_EQ(count_of(shuffled.out, "(shuffle seed: 7)"), 1U);
    // The same arguments again must give the same reports, which shows that the later seeds follow
    // from the first and not from chance.
    const ProcessResult again = run_unstable(HARNESS_AUTHORING_FIXTURE, shuffled_args);
    EXPECT_EQ(harness::testing::normalise_report(again.out),
              harness::testing::normalise_report(shuffled.out));

    // Several runs would make several documents of what must be one.
    const ProcessResult junit =
        run_unstable(HARNESS_AUTHORING_FIXTURE, {"--repeat", "2", "--format", "junit"});
    EXPECT_EQ(junit.exit_status, 101);
    EXPECT_NE(junit.err.find("--repeat needs another format than junit"), std::string::npos)
        << junit.err;

    const ProcessResult zero = run_unstable(HARNESS_AUTHORING_FIXTURE, {"--repeat", "0"});
    EXPECT_EQ(zero.exit_status, 101);
    EXPECT_NE(zero.err.find("argument for --repeat must be a number > 0"), std::string::npos);
}

// The grandchild of a hanging death check ends with it.
TEST(Authoring, AHangingDeathCheckLeavesNoProcess) {
    for (const char* program : kPrograms) {
        const std::string log = temp_file("authoring-death");
        const ProcessResult result =
            run(program, {"--exact", "death::fails_hangs"}, {{"AUTHORING_LOG", log}});
        EXPECT_EQ(result.exit_status, 101);
        // The test fails either way, because its child hangs. Only this text would show that the
        // fixture's own check on the process failed as well.
        EXPECT_EQ(result.out.find("assertion failed: has_ended(pid)"), std::string::npos)
            << result.out;
        const std::vector<std::string> lines = lines_of(log);
        // Both assertions guard the parsing below: front() needs a line, and stoi throws when no
        // number follows.
        ASSERT_EQ(lines.size(), 1U);
        ASSERT_TRUE(lines.front().starts_with("grandchild "));
        // "grandchild " is 11 characters long, so "grandchild 4242" gives 4242.
        const pid_t pid = std::stoi(lines.front().substr(11));
        // Reaped by whoever adopted it, soon after its group was killed.
        bool gone = false;
        // Signal 0 sends nothing and only asks whether the process exists; ESRCH says it does not.
        // A killed process still exists until it is reaped, so this asks up to 100 times, 20 ms
        // apart, about two seconds in all.
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = ::kill(pid, 0) != 0 && errno == ESRCH;
            if (!gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        EXPECT_TRUE(gone) << "process " << pid << " outlived the check";
        std::filesystem::remove(log);
    }
}

}  // namespace
