/*
 * Turns failed checks into reports and exceptions, and formats the values they show. fail writes
 * the report first and then either ends the process or throws CheckFailed, depending on
 * end_process_on_failure. append_quoted makes characters visible that would otherwise be hard to
 * tell apart, and termination_outcome maps a status code to a test's outcome.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <harness/check.hpp>
#include <harness/harness.hpp>

#include "capture.hpp"
#include "failure.hpp"
#include "text.hpp"

namespace harness {
namespace detail {

std::string not_equal_message(std::string_view actual, std::string_view expected) {
    // The uneven indents line up the two colons, so that the values start in the same column.
    std::string message = "assertion failed: both sides must be equal\n  left: ";
    message += actual;
    message += "\n right: ";
    message += expected;
    return message;
}

}  // namespace detail

void fail(std::string_view message, std::source_location where) {
    if (detail::end_process_on_failure()) {
        // The process ends here, and a capture buffer with it: the report
        // goes to the real standard error, where it survives.
        detail::set_thread_capture(nullptr);
        detail::write_failure_report(message, &where);
        // _Exit flushes no streams and runs no destructors, so text still held by std::cout has to
        // be pushed out here.
        std::cout.flush();
        std::_Exit(detail::kFailedCheckExitStatus);
    }
    detail::write_failure_report(message, &where);
    detail::set_failure_in_flight(message);
    throw detail::CheckFailed{std::string(message)};
}

void append_quoted(std::string& out, std::string_view text) {
    const auto hex = [&out](std::string_view prefix, unsigned value) {
        char digits[16];
        const int length = std::snprintf(digits, sizeof digits, "{%x}", value);
        out += prefix;
        out.append(digits, static_cast<std::size_t>(length));
    };
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const detail::CodePoint cp = detail::next_code_point(text, i);
        const auto value = static_cast<unsigned>(cp.value);
        // Tested first because the value means nothing for malformed input. The cast to unsigned
        // char keeps a negative char from widening: byte 0xff gives \x{ff}, not \x{ffffffff}.
        if (!cp.valid) {
            hex("\\x", static_cast<unsigned char>(text[i]));
        } else if (value == '"') {
            out += "\\\"";
        } else if (value == '\\') {
            out += "\\\\";
        } else if (value == '\t') {
            out += "\\t";
        } else if (value == '\r') {
            out += "\\r";
        } else if (value == '\n') {
            out += "\\n";
        } else if (value == 0) {
            // Tab, carriage return, newline and zero are also below 0x20, so their short forms
            // must be tested before the range below.
            out += "\\0";
        } else if (value < 0x20 || (value >= 0x7f && value <= 0x9f)) {
            hex("\\u", value);
        } else {
            out.append(text.substr(i, cp.length));
        }
        // The only step forward, so the loop relies on a length of at least 1 for malformed input
        // too.
        i += cp.length;
    }
    out += '"';
}

std::string_view current_test_name() {
    return detail::current_test_name();
}

TestOutcome termination_outcome(int status_code) {
    if (status_code == 0) {
        return {};
    }
    return std::unexpected("the test returned a termination value with a non-zero status code (" +
                           std::to_string(status_code) + ") which indicates a failure");
}

}  // namespace harness
