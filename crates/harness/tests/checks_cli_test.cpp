// Registered tests, the checks, the context scopes and the run-time skip, run
// as a real process (checks_fixture.cpp) and compared as whole reports.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::normalise_report;
using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

using Env = std::vector<std::pair<std::string, std::string>>;

ProcessResult run_checks(const char* program, const std::vector<std::string>& args, Env env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    return run_process(program, args, options);
}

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
    static const std::regex mark(R"(\{\{(.+?)\}\})");
    std::string out;
    auto last = report.cbegin();
    for (std::sregex_iterator it(report.begin(), report.end(), mark), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        const std::string text = (*it)[1].str();
        std::size_t number = 0;
        for (std::size_t i = 0; i < lines.size() && number == 0; ++i) {
            if (lines[i].find(text) != std::string::npos) {
                number = i + 1;
            }
        }
        EXPECT_NE(number, 0U) << "not in the checks fixture: " << text;
        out += std::to_string(number);
        last = (*it)[0].second;
    }
    out.append(last, report.cend());
    return out;
}

constexpr const char* kFile = "crates/harness/tests/checks_fixture.cpp";

std::string failure(const std::string& test, const std::string& line, const std::string& message) {
    return "\nthread '" + test + "' failed at " + kFile + ":" + line + ":<COL>:\n" + message +
           "\nnote: run with SERVICE_TEST_BACKTRACE=1 to print a stack trace\n";
}

const std::string& whole_report() {
    static const std::string report = with_lines(
        "\nrunning 12 tests\n"
        "test comparison_shows_both_sides ... FAILED\n"
        "test context_names_the_row ... FAILED\n"
        "test failure_before_skip_fails ... FAILED\n"
        "test ignored_registered ... ignored, not ready\n"
        "test non_fatal_failures_are_all_reported ... FAILED\n"
        "test passes_registered ... ok\n"
        "test skips_at_run_time ... ignored, no store on this machine\n"
        "test store::integration_kind ... ok\n"
        "test swallowed_failure_still_fails ... FAILED\n"
        "test table::passes ... ok\n"
        "test throws_checks ... FAILED\n"
        "test values_without_a_text_form ... FAILED\n"
        "\nfailures:\n\n"
        "---- comparison_shows_both_sides stdout ----\n" +
        failure("comparison_shows_both_sides", "{{HARNESS_CHECK_LT(count, limit)}}",
                "assertion failed: count < limit\n  left: 5\n right: 3") +
        "\n---- context_names_the_row stdout ----\n" +
        failure("context_names_the_row", "{{HARNESS_CHECK_NE(row, 2)}}",
                "assertion failed: row != 2\n  left: 2\n right: 2\ncontext: row 2 of 3") +
        "\n---- failure_before_skip_fails stdout ----\n" +
        failure("failure_before_skip_fails", "{{HARNESS_EXPECT(false)}}",
                "assertion failed: false") +
        "\n---- non_fatal_failures_are_all_reported stdout ----\n" +
        failure("non_fatal_failures_are_all_reported", "{{HARNESS_EXPECT_EQ(1 + 1, 3)}}",
                "assertion failed: 1 + 1 == 3\n  left: 2\n right: 3") +
        failure("non_fatal_failures_are_all_reported", "{{HARNESS_EXPECT(2 > 5)}}",
                "assertion failed: 2 > 5") +
        "still running\n" +
        failure("non_fatal_failures_are_all_reported", "{{HARNESS_EXPECT_NE(std::string}}",
                "assertion failed: std::string(\"same\") != std::string(\"same\")\n"
                "  left: \"same\"\n right: \"same\"") +
        "\n---- swallowed_failure_still_fails stdout ----\n" +
        failure("swallowed_failure_still_fails", "{{HARNESS_CHECK(1 == 2)}}",
                "assertion failed: 1 == 2") +
        "swallowed the failed check\n"
        "\n---- throws_checks stdout ----\n" +
        failure("throws_checks", "{{HARNESS_EXPECT_THROWS(static_cast}}",
                "assertion failed: static_cast<void>(0) throws an exception\n"
                "  it threw nothing") +
        failure("throws_checks", "{{HARNESS_EXPECT_THROWS_AS(throw}}",
                "assertion failed: throw std::runtime_error(\"boom\") throws std::out_of_range\n"
                "  it threw std::runtime_error: \"boom\"") +
        failure("throws_checks", "{{HARNESS_CHECK_NOTHROW(throw 7)}}",
                "assertion failed: throw 7 throws nothing\n  it threw int") +
        "\n---- values_without_a_text_form stdout ----\n" +
        failure("values_without_a_text_form", "{{HARNESS_EXPECT_EQ((Point}}",
                "assertion failed: (Point{1, 2}) == (Point{1, 3})\n"
                "  left: {8 bytes: 01 00 00 00 02 00 00 00}\n"
                " right: {8 bytes: 01 00 00 00 03 00 00 00}") +
        failure("values_without_a_text_form", "{{HARNESS_EXPECT_EQ(Named}}",
                "assertion failed: Named{\"a\"} == Named{\"b\"}\n"
                "  left: {32-byte value without a text form}\n"
                " right: {32-byte value without a text form}") +
        failure("values_without_a_text_form", "{{HARNESS_EXPECT_EQ(std::vector}}",
                "assertion failed: std::vector<int>({1, 2}) == std::vector<int>({1, 2, 3})\n"
                "  left: [1, 2]\n right: [1, 2, 3]") +
        "\n\nfailures:\n"
        "    comparison_shows_both_sides\n"
        "    context_names_the_row\n"
        "    failure_before_skip_fails\n"
        "    non_fatal_failures_are_all_reported\n"
        "    swallowed_failure_still_fails\n"
        "    throws_checks\n"
        "    values_without_a_text_form\n"
        "\ntest result: FAILED. 3 passed; 7 failed; 2 ignored; 0 measured; 0 filtered out; "
        "finished in <TIME>s\n\n");
    return report;
}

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
    EXPECT_EQ(
        normalise_report(run_checks(HARNESS_CHECKS_FIXTURE_ISOLATING, {"--test-threads", "1"}).out),
        whole_report());
}

TEST(RegisteredTests, ASkipCountsAsIgnoredInEveryFormat) {
    const std::vector<std::string> only_skip = {"--exact", "skips_at_run_time"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), only_skip.begin(), only_skip.end());
        return run_unstable(HARNESS_CHECKS_FIXTURE, args);
    };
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
    EXPECT_TRUE(failed.out.ends_with("\n\nteardown after status 101\n")) << failed.out;
    const ProcessResult passed = run_checks(HARNESS_CHECKS_FIXTURE, {"passes"}, teardown);
    EXPECT_EQ(passed.exit_status, 0);
    EXPECT_TRUE(passed.out.ends_with("\n\nteardown after status 0\n")) << passed.out;
    const ProcessResult refused = run_checks(HARNESS_CHECKS_FIXTURE, {"--bad"}, teardown);
    EXPECT_EQ(refused.exit_status, 101);
    EXPECT_EQ(refused.out, "teardown after status 101\n");
}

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
