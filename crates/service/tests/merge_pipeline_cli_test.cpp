// Runs merge_pipeline_tests as a user would and compares its whole output.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::normalise_report;
using harness::testing::ProcessResult;
using harness::testing::run_process;

// These three names must equal the ones in the runner's table, since whole reports are compared.
// They are declared in ascending order ("merge_c" before "merge_pi" before "merge_pr"), and the
// expected reports join them in that order.
constexpr const char* kConflicts = "merge_conflicts_and_overrides_preserve_manual_value";
constexpr const char* kSnapshot =
    "merge_pipeline_tests_store_conflicts_and_expose_discrepancy_in_api_snapshot";
constexpr const char* kPrecedence = "merge_precedence_prefers_github_identity_and_shopify_shipment";

// Result lines arrive in completion order when several threads run; sort
// each block of them so a report compares the same whichever finished first.
std::string sort_result_lines(const std::string& report) {
    std::istringstream in(report);
    std::string line;
    std::string sorted;
    std::vector<std::string> block;
    // Sorts the pending lines, appends them and empties the block. On an empty block it adds
    // nothing, so it can run before each ordinary line.
    const auto close_block = [&] {
        std::sort(block.begin(), block.end());
        for (const std::string& l : block) {
            sorted += l + "\n";
        }
        block.clear();
    };
    // Reading strips the newline and each line gets one back, so a missing newline at the very end
    // of a report goes unnoticed.
    while (std::getline(in, line)) {
        // The summary also begins with "test ", so it is excluded here and keeps its place.
        if (line.starts_with("test ") && !line.starts_with("test result: ")) {
            block.push_back(line);
            continue;
        }
        close_block();
        sorted += line + "\n";
    }
    // A report that ends in a result line has no later line to close its block; without this call
    // those lines would be lost.
    close_block();
    return sorted;
}

std::string result_line(const char* name) {
    return std::string("test ") + name + " ... ok\n";
}

// The leading newline gives the blank line after the result lines. In the terse case it ends the
// row of dots instead, so no blank line appears there.
std::string summary(int passed, int filtered_out) {
    return "\ntest result: ok. " + std::to_string(passed) +
           " passed; 0 failed; 0 ignored; 0 "
           "measured; " +
           std::to_string(filtered_out) + " filtered out; finished in <TIME>s\n\n";
}

TEST(MergePipelineTests, RunsAndReports) {
    struct Case {
        const char* title;
        std::vector<std::string> args;
        std::string out;
    };
    // In each case the passed and filtered-out counts add up to the three scenarios: "merge_p"
    // gives 2 and 1, an unmatched filter 0 and 3. A new scenario therefore changes nearly all the
    // expected reports.
    const Case cases[] = {
        {"no arguments: every scenario passes",
         {},
         "\nrunning 3 tests\n" + result_line(kConflicts) + result_line(kSnapshot) +
             result_line(kPrecedence) + summary(3, 0)},
        {"one thread runs them in name order",
         {"--test-threads", "1"},
         "\nrunning 3 tests\n" + result_line(kConflicts) + result_line(kSnapshot) +
             result_line(kPrecedence) + summary(3, 0)},
        {"a filter that matches no name",
         {"no_such_scenario"},
         "\nrunning 0 tests\n" + summary(0, 3)},
        {"merge_p matches the two names that begin with it",
         {"merge_p", "--test-threads", "1"},
         "\nrunning 2 tests\n" + result_line(kSnapshot) + result_line(kPrecedence) + summary(2, 1)},
        {"with --exact, merge_p matches none",
         {"merge_p", "--exact"},
         "\nrunning 0 tests\n" + summary(0, 3)},
        {"--skip precedence runs the other two",
         {"--skip", "precedence", "--test-threads", "1"},
         "\nrunning 2 tests\n" + result_line(kConflicts) + result_line(kSnapshot) + summary(2, 1)},
        {"--ignored runs nothing: no scenario is ignored",
         {"--ignored"},
         "\nrunning 0 tests\n" + summary(0, 3)},
        {"terse", {"-q"}, "\nrunning 3 tests\n..." + summary(3, 0)},
    };
    // EXPECT checks do not stop the loop, so one failing case still lets the later ones run, and
    // the trace names the case that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ProcessResult result = run_process(MERGE_PIPELINE_TESTS, c.args);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(sort_result_lines(normalise_report(result.out)), c.out);
        EXPECT_EQ(result.err, "");
    }
}

// The listing is compared without sorting, so this test also checks the order itself.
TEST(MergePipelineTests, ListsScenariosInNameOrder) {
    const ProcessResult result = run_process(MERGE_PIPELINE_TESTS, {"--list"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, std::string(kConflicts) + ": test\n" + kSnapshot + ": test\n" +
                              kPrecedence + ": test\n\n3 tests, 0 benchmarks\n");
}

TEST(MergePipelineTests, RefusesBadOptions) {
    struct Case {
        std::vector<std::string> args;
        // Serves both as the expected text and as the label of a failing case.
        const char* err;
    };
    const Case cases[] = {
        {{"--test-threads", "0"}, "error: argument for --test-threads must not be 0\n"},
        {{"--format", "json"},
         "error: the format json is unstable and needs -Z unstable-options\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProcessResult result = run_process(MERGE_PIPELINE_TESTS, c.args);
        // A refused option must give status 101 and leave standard output empty, so not even the
        // "running" line may come before the error.
        EXPECT_EQ(result.exit_status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
