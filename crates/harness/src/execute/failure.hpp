#pragma once

// How a failed check travels: the report is written where the check failed,
// on the test's own thread, then a CheckFailed unwinds to the harness.

#include <cstdint>
#include <string>
#include <string_view>

#include <harness/detail/source_position.hpp>

namespace harness::detail {

// Thrown by a failed check. Deliberately not a std::exception, so a test that
// catches std::exception cannot swallow its own failed check.
struct CheckFailed {
    std::string message;
};

// The message of the failed check whose unwinding is under way on the
// calling thread, for a guard that sees the unwinding stopped (std::terminate
// in a noexcept function); empty when none is.
void set_failure_in_flight(std::string_view message);
[[nodiscard]] const std::string& failure_in_flight();

// `mangled` as C++ spells the name, or `mangled` itself when it is not a
// mangled name.
[[nodiscard]] std::string demangled(const std::string& mangled);

// harness::fail, at `where`, or with no position for a failure the harness
// itself finds (nullptr).
[[noreturn]] void fail_at(std::string_view message, const SourcePosition* where);

// The name failure reports give the calling thread: the test it runs.
void set_current_test_name(std::string_view name);
[[nodiscard]] std::string_view current_test_name();

// Writes a failure report to std::cerr as one block: an empty line, the thread
// and the position (when there is one), the message, and either a stack trace
// (SERVICE_TEST_BACKTRACE=1) or a line on how to get one.
void write_failure_report(std::string_view message, const SourcePosition* where);

// Set once before tests start: whether a failed check ends the process (with
// kFailureExitStatus, after its report) instead of unwinding to the harness.
void set_end_process_on_failure(bool end_process);

// How write_failure_report words a failure: the harness's own report, or
// GoogleTest's "FILE:LINE: Failure" lines on standard output, for a run of
// GoogleTest's command line, or not at all, for a run without a console
// report. Process-wide; set before any test runs.
enum class FailureStyle : std::uint8_t { Harness, GoogleTest, Unwritten };
void set_failure_style(FailureStyle style);

// Every failure report ends with SIGTRAP, which stops a debugger at the
// failure and otherwise ends the test's process (--gtest_break_on_failure).
void set_break_on_failure(bool trap);
[[nodiscard]] bool end_process_on_failure();

}  // namespace harness::detail
