#pragma once

// Running one test inside the runner's own process.

#include <optional>
#include <string>

#include <harness/descriptor.hpp>

#include "result.hpp"
#include "test_state.hpp"

namespace harness::detail {

// Runs one test on the calling thread. With `capture`, what the test writes to
// std::cout, std::cerr and std::clog, its failure report included, goes into
// the result's output instead of the real streams.
[[nodiscard]] TestResult execute_test(const TestDescriptor& test, bool capture);

// Runs the test function on the calling thread as it stands: returns its
// failure message (with every failure the test recorded), or none when it
// completed, and any skip it asked for. A failure that carries no report of
// its own (a returned failure, an exception) gets one on std::cerr.
[[nodiscard]] TestEnding run_test_function(const TestDescriptor& test);

}  // namespace harness::detail
