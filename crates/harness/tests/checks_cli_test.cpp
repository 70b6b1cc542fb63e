// Registered tests, the checks, the context scopes and the run-time skip, run
// as a real process (checks_fixture.cpp) and compared as whole reports.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "golden.hpp"
#include "process.hpp"

namespace {

using harness::testing::golden;
using harness::testing::normalise_report;
using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

using Env = std::vector<std::pair<std::string, std::string>>;

// Wraps run_process for either build of the fixture; env holds the variables for this one run and
// is empty unless given.
ProcessResult run_checks(const char* program, const std::vector<std::string>& args, Env env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    return run_process(program, args, options);
}

// Takes args by value so that it can put the flag in front. The variable is needed as well: -Z is
// refused where unstable features are not permitted.
ProcessResult run_unstable(const char* program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-Z", "unstable-options"});
    return run_checks(program, args, {{"SERVICE_TEST_UNSTABLE", "1"}});
}

// Replaces every {{TEXT}} in `report` by the number of the line of the
// fixture's source on which TEXT stands, so expected reports follow the
// fixture's layout.
std::string with_lines(const std::string& report) {
    std::vector<std::string> lines;
    std::ifstream source(HARNESS_CHECKS_FIXTURE_SOURCE);
    for (std::string line; std::getline(source, line);) {
        lines.push_back(line);
    }
    // The lazy .+? ends a mark at the first pair of closing braces, so two marks on one line stay
    // two marks. The pattern is compiled once, on the first call.
    static const std::regex mark(R"(\{\{(.+?)\}\})");
    std::string out;
    auto last = report.cbegin();
    for (std::sregex_iterator it(report.begin(), report.end(), mark), end; it != end; ++it) {
        // Copies the text between the previous mark and this one; last then moves past the closing
        // braces.
        out.append(last, (*it)[0].first);
        const std::string text = (*it)[1].str();
        std::size_t number = 0;
        // The first line that contains the text wins and ends the search, so a mark must be
        // specific enough not to match an earlier line. Lines count from 1, hence i + 1, and 0 can
        // stand for not found.
        for (std::size_t i = 0; i < lines.size() && number == 0; ++i) {
            if (lines[i].find(text) != std::string::npos) {
                number = i + 1;
            }
        }
        // A missing text is recorded and the loop goes on with 0 in its place, so one run shows
        // every stale mark. An unreadable source gives no lines and fails each mark.
        EXPECT_NE(number, 0U) << "not in the checks fixture: " << text;
        out += std::to_string(number);
        last = (*it)[0].second;
    }
    // Adds what follows the last mark; a report without marks is copied whole here.
    out.append(last, report.cend());
    return out;
}

// Must be spelled as the fixture's reports spell it, since it is compared as text.
constexpr const char* kFile = "crates/harness/tests/checks_fixture.cpp";

// The report of the whole checks fixture, one test at a time.
std::string whole_report() {
    return with_lines(golden("checks_cli/registered_tests.txt"));
}

// One thread keeps the order of the results fixed, which a comparison of the whole report needs.
TEST(RegisteredTests, ChecksReportWhatTheyFoundInOrder) {
    const ProcessResult result = run_checks(HARNESS_CHECKS_FIXTURE, {"--test-threads", "1"});
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(normalise_report(result.out), whole_report());
    EXPECT_EQ(result.err, "");
}

// A child process reports its recorded failures, its skip and its output the
// way a test run in the runner does.
TEST(RegisteredTests, IsolatingBuildReportsTheSame) {
    const std::vector<std::vector<std::string>> runs = {
        {"--test-threads", "1"},
        {"--test-threads", "1", "-q"},
        {"--test-threads", "1", "--show-output"},
        {"--test-threads", "1", "--format", "json"},
    };
    // Times differ from run to run, so they are cut from both sides before comparing.
    const std::regex json_time(R"("exec_time": [0-9.]+)");
    for (const auto& args : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult in_process = run_unstable(HARNESS_CHECKS_FIXTURE, args);
        const ProcessResult isolated = run_unstable(HARNESS_CHECKS_FIXTURE_ISOLATING, args);
        EXPECT_EQ(isolated.exit_status, in_process.exit_status);
        EXPECT_EQ(std::regex_replace(normalise_report(isolated.out), json_time, ""),
                  std::regex_replace(normalise_report(in_process.out), json_time, ""));
        EXPECT_EQ(isolated.err, in_process.err);
    }
    // The loop would also pass if both builds were wrong in the same way; this ties the isolating
    // build to the stored report.
    EXPECT_EQ(
        normalise_report(run_checks(HARNESS_CHECKS_FIXTURE_ISOLATING, {"--test-threads", "1"}).out),
        whole_report());
}

TEST(RegisteredTests, ASkipCountsAsIgnoredInEveryFormat) {
    const std::vector<std::string> only_skip = {"--exact", "skips_at_run_time"};
    // Appends the filter after the given options, so each format is asked for the same single
    // test.
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), only_skip.begin(), only_skip.end());
        return run_unstable(HARNESS_CHECKS_FIXTURE, args);
    };
    // The fixture registers 11 tests and its static table adds one; with one of the 12 selected,
    // 11 are filtered out. A test added to the fixture changes this number.
    const std::string summary =
        "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 11 filtered out; "
        "finished in <TIME>s\n\n";
    EXPECT_EQ(normalise_report(with({"--test-threads", "1"}).out),
              "\nrunning 1 test\ntest skips_at_run_time ... ignored, no store on this "
              "machine\n\n" +
                  summary);
    EXPECT_EQ(normalise_report(with({"-q"}).out), "\nrunning 1 test\ni\n" + summary);
    const std::string json = with({"--format", "json"}).out;
    EXPECT_NE(json.find(R"({ "type": "test", "name": "skips_at_run_time", "event": "ignored", )"
                        R"("message": "no store on this machine" })"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("passed": 0, "failed": 0, "ignored": 1,)"), std::string::npos) << json;
    const std::string junit = with({"--format", "junit"}).out;
    EXPECT_NE(junit.find("skipped=\"1\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("<skipped message=\"no store on this machine\"/>"), std::string::npos)
        << junit;
}

TEST(RegisteredTests, ListingGivesEachTestItsPositionAndKind) {
    const ProcessResult result =
        run_unstable(HARNESS_CHECKS_FIXTURE, {"--list", "--format", "json", "integration"});
    EXPECT_EQ(result.exit_status, 0);
    // The column is replaced because only the line is looked up in the source. The mark leaves out
    // the closing parenthesis, as the macro call goes on with more arguments there.
    EXPECT_EQ(
        std::regex_replace(result.out, std::regex(R"("start_col": [0-9]+)"), "<COL>"),
        with_lines(R"({ "type": "test", "event": "discovered", "name": "store::integration_kind", )"
                   R"("ignore": false, "ignore_message": "", "source_path": ")" +
                   std::string(kFile) +
                   R"(", "start_line": {{HARNESS_TEST(integration_kind}}, <COL>, )"
                   R"("end_line": 0, "end_col": 0, "kind": "integration" })"
                   "\n"));
}

TEST(RegisteredTests, TestMainReturnsTheStatusToMain) {
    const Env teardown = {{"HARNESS_FIXTURE_TEARDOWN", "1"}};
    const ProcessResult failed = run_checks(HARNESS_CHECKS_FIXTURE, {"throws"}, teardown);
    EXPECT_EQ(failed.exit_status, 101);
    // The two newlines before the text are the end of the summary and its blank line, so main
    // printed after the report was complete.
    EXPECT_TRUE(failed.out.ends_with("\n\nteardown after status 101\n")) << failed.out;
    const ProcessResult passed = run_checks(HARNESS_CHECKS_FIXTURE, {"passes"}, teardown);
    EXPECT_EQ(passed.exit_status, 0);
    EXPECT_TRUE(passed.out.ends_with("\n\nteardown after status 0\n")) << passed.out;
    // A refused option also has to come back through test_main as a status. If it ended the
    // process instead, the teardown line would be missing.
    const ProcessResult refused = run_checks(HARNESS_CHECKS_FIXTURE, {"--bad"}, teardown);
    EXPECT_EQ(refused.exit_status, 101);
    EXPECT_EQ(refused.out, "teardown after status 101\n");
}

// The twin table repeats the name of a registered test. The second position ends in 2 because that
// descriptor sets its start_line to 2, not because of where it stands. Standard output stays
// empty, as the run is refused before any report.
TEST(RegisteredTests, TwoTestsOfOneNameAreRefused) {
    const ProcessResult result =
        run_checks(HARNESS_CHECKS_FIXTURE, {}, {{"HARNESS_FIXTURE_TABLE", "twin"}});
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              with_lines(std::string("error: two tests are named passes_registered (") + kFile +
                         ":{{HARNESS_TEST(passes_registered)}} and " + kFile + ":2)\n"));
}

}  // namespace
