#pragma once

// A failure of a suite's own set-up or tear-down, which is no test's: it
// fails the run and crosses from the executor as a failure outside the
// tests, in a text whose first line names the suite, so that a report that
// lists the suites that failed so (GoogleTest's console) reads it back.

#include <optional>
#include <string>
#include <string_view>

namespace harness::detail {

// "the set-up of the suite S failed, and its tests skip:" (or "the
// tear-down of the suite S failed:"), then `failures` on the lines after.
[[nodiscard]] std::string suite_failure_text(std::string_view suite, bool set_up,
                                             std::string_view failures);

// The suite a failure outside the tests names, where it is such a text.
[[nodiscard]] std::optional<std::string_view> failed_suite_of(std::string_view failure);

}  // namespace harness::detail
