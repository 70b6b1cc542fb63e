#pragma once

// A program of the GoogleTest-compatible front end reads GoogleTest's
// command line when it is given one (gtest_flags.hpp): GoogleTest's console
// report, its XML or JSON document, its filters and shards, and exit status 1
// for a failure. In either dialect its tests keep GoogleTest's order and
// each suite runs in an executor of its own.

#include <span>
#include <string_view>

#include <harness/harness.hpp>

#include "cli/config.hpp"

namespace harness::detail {

// GoogleTest's exit status for a failed run or a refused command line.
inline constexpr int kGtestFailureExitStatus = 1;

// GoogleTest's order, and an executor per suite: what a front-end program's
// run keeps whichever command line it was given.
void adopt_front_end_order(RunConfig& config);

// Parses `args` as GoogleTest's command line, resolves it and does what it
// asks; returns 0, or kGtestFailureExitStatus.
[[nodiscard]] int run_gtest_command_line(std::span<const std::string_view> args,
                                         std::string_view program,
                                         std::span<const TestDescriptor* const> tests,
                                         const Host& host, const Settings& settings,
                                         const BuildOptions& build);

}  // namespace harness::detail
