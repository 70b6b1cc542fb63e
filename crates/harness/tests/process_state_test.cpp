// What test_main leaves of the process it ran in: a program that calls it
// and goes on must get its process back as it handed it over, with the
// actions of its signals and its reaping of orphans as they were.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

TEST(ProcessState, TestMainPutsBackWhatTheRunChanged) {
    const std::vector<std::vector<std::string>> runs = {
        {"passes"}, {"throws"}, {"--list"}, {"--help"}, {"--bad"}, {"--test-threads", "3"},
    };
    for (const char* program : {HARNESS_CHECKS_FIXTURE, HARNESS_CHECKS_FIXTURE_ISOLATING}) {
        for (const std::vector<std::string>& args : runs) {
            SCOPED_TRACE(std::string(program) + " " + args.front());
            ProcessOptions options;
            options.env = {{"HARNESS_FIXTURE_PROCESS_STATE", "1"}};
            const ProcessResult result = run_process(program, args, options);
            EXPECT_TRUE(result.out.ends_with("test_main left the process as it was\n"))
                << result.out;
        }
    }
}

}  // namespace
