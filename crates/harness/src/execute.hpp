#pragma once

// Running one test inside the runner's own process.

#include <optional>
#include <string>

#include <harness/descriptor.hpp>

#include "result.hpp"

namespace harness::detail {

// Runs one test on the calling thread. With `capture`, what the test writes to
// std::cout, std::cerr and std::clog, its failure report included, goes into
// the result's output instead of the real streams.
[[nodiscard]] TestResult execute_test(const TestDescriptor& test, bool capture);

// Runs the test function on the calling thread as it stands: returns its
// failure message, or nullopt when it completed. A failure that carries no
// report of its own (a returned failure, an exception) gets one on std::cerr.
[[nodiscard]] std::optional<std::string> run_test_function(const TestDescriptor& test);

}  // namespace harness::detail
