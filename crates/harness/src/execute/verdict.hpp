#pragma once

// How a test's ending becomes its result: whether it met its expectation,
// and whether it kept to its time limit. Shared by the in-process and the
// isolating execution.

#include <optional>
#include <string>

#include <harness/descriptor.hpp>

#include "execute/result.hpp"
#include "execute/test_state.hpp"
#include "settings/time_limits.hpp"

namespace harness::detail {

// Whether a test that ended with `failure` (its message; nullopt when it
// completed) meets its expectation. When it does not, and the reason is not
// plain from the test's own output, `note` receives the reason.
[[nodiscard]] Verdict verdict_on(const ExpectedFailure& expected,
                                 const std::optional<std::string>& failure, std::string& note);

// Judges how a test ended (`failure`, as verdict_on takes it) into `result`: its
// status, its failure message and any note on why it failed.
void give_verdict(const TestDescriptor& test, std::optional<std::string> failure,
                  TestResult& result);
// The same for a test function's whole ending: a skip makes the result
// ignored, with the reason given.
void give_verdict(const TestDescriptor& test, TestEnding ending, TestResult& result);

// With --ensure-time: turns a passed `result` that took `limit.critical` or
// longer into a failure that says which limit it passed.
void enforce_time_limit(const TestDescriptor& test, const TimeThreshold& limit, TestResult& result);

}  // namespace harness::detail
