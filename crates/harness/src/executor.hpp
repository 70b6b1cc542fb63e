#pragma once

// The executor: a child process forked from the reporter that runs tests on
// its worker threads, with their output captured, and tells the reporter
// through a Channel (transport.hpp). It may die of anything its tests do; the
// reporter, which never runs a test, accounts for what it was running.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "plan.hpp"
#include "runner.hpp"
#include "transport.hpp"

namespace harness::detail {

struct ExecutorJob {
    // The tests to run, as positions in `plan`, in start order; the test at
    // position i of `tests` reports in slot i of `channel`.
    std::span<const PlannedTest> plan;
    std::vector<std::size_t> tests;
    RunSettings settings;
    Channel* channel = nullptr;
};

// Forks an executor for `job`: a process of its own group, which dies with
// the reporter and holds none of the reporter's descriptors but those it
// had when the run began. Returns its id, or the errno of the failed fork.
[[nodiscard]] std::expected<pid_t, int> start_executor(const ExecutorJob& job);

// Remembers the descriptors the process has now, before the run opens its
// outputs: an executor keeps these and closes every other.
void remember_inherited_descriptors();

}  // namespace harness::detail
