#pragma once

#include <harness/descriptor.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "report.hpp"

namespace harness::detail {

// Runs one test on the calling thread. With `capture`, what the test writes to
// std::cout, std::cerr and std::clog, its failure report included, goes into
// the result's output instead of the real streams.
[[nodiscard]] TestResult execute_test(const TestDescriptor& test, bool capture);

// Whether a test that ended with `failure` (its message; nullopt when it
// completed) meets its expectation. When it does not, and the reason is not
// plain from the test's own output, `note` receives the reason.
[[nodiscard]] Status judge(const ExpectedFailure& expected,
                           const std::optional<std::string>& failure, std::string& note);

}  // namespace harness::detail
