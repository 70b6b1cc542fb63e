#pragma once

// Crash isolation: each test runs in a child process of the runner, so a test
// that crashes or hangs costs that test alone. The child is this same program,
// started with an exact filter for the test and SERVICE_TEST_CHILD set to the
// descriptor on which it reports its failure message.

#include <chrono>
#include <optional>
#include <string_view>

#include <harness/descriptor.hpp>

#include "report.hpp"

namespace harness::detail {

// The environment variable that marks a child and names its message pipe.
inline constexpr std::string_view kChildVariable = "SERVICE_TEST_CHILD";

// Runs `test` in a child process. With `capture`, the child's standard output
// and standard error become the result's output, in the order written;
// without, the child writes to the runner's own streams. A child that dies by
// a signal or exits with a status other than pass or fail is a failure that
// names the signal or status; with `kill_after`, a child still running then is
// killed and its test failed for passing its time limit.
[[nodiscard]] TestResult execute_isolated(const TestDescriptor& test, bool capture,
                                          std::optional<std::chrono::milliseconds> kill_after);

// The child's side: runs `test` on this thread with output uncaptured,
// writes its failure message to `message_fd`, and ends the process with the
// status execute_isolated reads as pass (0) or fail.
[[noreturn]] void run_as_child(const TestDescriptor& test, int message_fd);

}  // namespace harness::detail
