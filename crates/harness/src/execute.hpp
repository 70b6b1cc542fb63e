#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <harness/descriptor.hpp>

#include "report.hpp"
#include "time_limits.hpp"

namespace harness::detail {

// Runs one test on the calling thread. With `capture`, what the test writes to
// std::cout, std::cerr and std::clog, its failure report included, goes into
// the result's output instead of the real streams.
[[nodiscard]] TestResult execute_test(const TestDescriptor& test, bool capture);

// Runs the test function on the calling thread as it stands: returns its
// failure message, or nullopt when it completed. A failure that carries no
// report of its own (a returned failure, an exception) gets one on std::cerr.
[[nodiscard]] std::optional<std::string> run_test_function(const TestDescriptor& test);

// Judges how a test ended (`failure`, as run_test_function returns it) into
// `result`: its status, its failure message and any note on why it failed.
void conclude(const TestDescriptor& test, std::optional<std::string> failure, TestResult& result);

// With --ensure-time: turns a passed `result` that took `limit.critical` or
// longer into a failure that says which limit it passed.
void enforce_time_limit(const TestDescriptor& test, const TimeThreshold& limit, TestResult& result);

// Whether a test that ended with `failure` (its message; nullopt when it
// completed) meets its expectation. When it does not, and the reason is not
// plain from the test's own output, `note` receives the reason.
[[nodiscard]] Status judge(const ExpectedFailure& expected,
                           const std::optional<std::string>& failure, std::string& note);

}  // namespace harness::detail
