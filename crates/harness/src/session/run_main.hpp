#pragma once

#include <span>

#include <harness/harness.hpp>

#include "cli/config.hpp"

namespace harness::detail {

// How the process is to end.
struct Exit {
    int status = 0;
};

// test_main_static, for a build described by `build`: parses the command
// line, resolves it and does what it asks. Never ends the process itself.
[[nodiscard]] Exit run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
                            const Settings& settings, const BuildOptions& build);

}  // namespace harness::detail
