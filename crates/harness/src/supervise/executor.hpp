#pragma once

// The executor: a child process forked from the reporter that runs tests on
// its worker threads, with their output captured, and tells the reporter
// through a Channel (transport.hpp). It may die of anything its tests do; the
// reporter, which never runs a test, accounts for what it was running.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.hpp"
#include "run/runner.hpp"
#include "transport/executor_marker.hpp"
#include "transport/transport.hpp"

namespace harness::detail {

class SuiteBoard;

struct ExecutorJob {
    // The tests to run, as positions in `plan`, in start order; the test at
    // position i of `tests` reports in slot i of `channel`. A view: the
    // reporter keeps one list of them, since what it holds at the fork
    // counts in both processes' memory.
    std::span<const PlannedTest> plan;
    std::span<const std::size_t> tests;
    RunSettings settings;
    Channel* channel = nullptr;
    std::optional<std::uint64_t> shuffle_seed;
    // The executor's own temporary folder (ExecutorFolder), given to its
    // tests as kTestFolderVariable; empty for none.
    std::string test_folder;
    // Else, with no `tests`: the suites it claims from `board` as
    // `claimer`, one at a time, each test on one worker in plan order, its
    // slot its position in the plan.
    SuiteBoard* board = nullptr;
    std::uint32_t claimer = 0;
};

// Starts an executor for `job`: a process of its own group, which dies with
// the reporter and holds none of the reporter's descriptors but those the
// process had when the run began. A fork, unless the process had other
// threads when the run began: a fork of it could inherit a lock one of them
// held, so the child then starts the program again instead, which finds its
// job through kExecutorVariable (run_started_executor). Returns its id, or
// the errno of the failed fork.
[[nodiscard]] std::expected<pid_t, int> start_executor(const ExecutorJob& job);

// Remembers what the process is as the run begins, before it opens its
// outputs: its descriptors (an executor keeps these and closes every other),
// its arguments, and whether it has other threads.
void remember_process_start(int argc, char** argv);

// The executor's side of a start again: runs the job that `marker` (the
// value of kExecutorVariable) names over `plan`, whose tests it finds in its
// channel, with `settings` as this process resolved them. Returns only the
// message of an error, when `marker` names no channel.
[[nodiscard]] std::string run_started_executor(std::string_view marker,
                                               std::span<const PlannedTest> plan,
                                               RunSettings settings);

}  // namespace harness::detail
