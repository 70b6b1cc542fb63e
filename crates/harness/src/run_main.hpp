#pragma once

#include <harness/harness.hpp>

namespace harness::detail {

// What the build decided about the harness.
struct BuildOptions {
    // Accept -Z unstable-options without SERVICE_TEST_UNSTABLE=1.
    bool permit_unstable = false;
    // A failed check ends the process, so each test runs in a child process
    // of the runner unless --force-run-in-process.
    bool isolate = false;
};

// test_main_static, for a build described by `build`.
int run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
             const Settings& settings, const BuildOptions& build);

}  // namespace harness::detail
