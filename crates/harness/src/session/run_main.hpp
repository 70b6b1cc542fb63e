#pragma once

#include <cstdint>
#include <span>

#include <harness/harness.hpp>

#include "cli/config.hpp"
#include "plan/plan.hpp"

namespace harness::detail {

// How the process is to end.
struct Exit {
    int status = 0;
};

// Whose command line a program reads.
enum class Program : std::uint8_t {
    // The harness's own, always.
    Native,
    // A program of the GoogleTest-compatible front end: GoogleTest's
    // command line when it is given (gtest_main.hpp), else the harness's;
    // its tests in GoogleTest's order, each suite in an executor of its own.
    FrontEnd,
};

// test_main_static, for a build described by `build`: parses the command
// line, resolves it and does what it asks. Never ends the process itself.
// `names` says whether the tests' names were checked for twins already.
[[nodiscard]] Exit run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
                            const Settings& settings, const BuildOptions& build,
                            Program kind = Program::Native, NameCheck names = NameCheck::Due);

// What a resolved `config` asks for: the help, an executor's job, a listing
// or a run; returns the harness's exit status.
[[nodiscard]] int run_config(std::span<const TestDescriptor* const> tests, const RunConfig& config,
                             NameCheck names = NameCheck::Due);

}  // namespace harness::detail
