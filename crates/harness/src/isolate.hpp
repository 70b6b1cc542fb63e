#pragma once

// Crash isolation: each test runs in a child process of the runner, so a test
// that crashes or hangs costs that test alone. This file is the whole
// protocol between the two: the child is this same program, started with an
// exact filter for the test and SERVICE_TEST_CHILD set to the descriptor on
// which it reports its failure message; its exit status says pass or fail.

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <harness/descriptor.hpp>

#include "result.hpp"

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

// The descriptor a child reports on, read from the value of kChildVariable;
// an error when the value is not one a runner sets.
[[nodiscard]] std::expected<int, std::string> child_message_fd(std::string_view marker);

// The child's side of the end of its test: tells the runner the test
// completed, and how: passed (`text` then says whether it ended itself as
// ignored), or failed with the message `text`.
void report_completion(int message_fd, bool passed, std::string_view text);

// The child's side: runs the one test of `tests` that the exact filter in
// `filters` names, on this thread with output uncaptured, writes its failure
// message to `message_fd`, and returns the exit status execute_isolated reads
// as pass (0) or fail. An error when the filters name no test: then this is
// not a process a runner started.
[[nodiscard]] std::expected<int, std::string> run_as_child(
    std::span<const TestDescriptor* const> tests, const std::vector<std::string>& filters,
    int message_fd);

}  // namespace harness::detail
