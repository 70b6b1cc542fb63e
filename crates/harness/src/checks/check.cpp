// The checks' out-of-line parts: the comparison's message, and how a failure
// is reported, fatal or not.

#include <iostream>

#include <harness/check.hpp>

#include "execute/failure.hpp"
#include "execute/last_words.hpp"
#include "execute/test_state.hpp"
#include "process/ending.hpp"

namespace harness {
namespace detail {

namespace {

// "FILE:LINE", as GoogleTest's documents begin a failure with it.
std::string position_text(const SourcePosition& where) {
    return std::string(where.file) + ":" + std::to_string(where.line);
}

struct ComparisonWords {
    std::string_view symbol;
    std::string_view without_texts;
};

ComparisonWords words_of(Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            return {"==", "both sides must be equal"};
        case Comparison::NotEqual:
            return {"!=", "both sides must differ"};
        case Comparison::Less:
            return {"<", "left must be less than right"};
        case Comparison::LessEqual:
            return {"<=", "left must be less than or equal to right"};
        case Comparison::Greater:
            return {">", "left must be greater than right"};
        case Comparison::GreaterEqual:
            break;
    }
    return {">=", "left must be greater than or equal to right"};
}

}  // namespace

std::string comparison_message(Comparison comparison, std::string_view left_text,
                               std::string_view right_text, std::string_view left,
                               std::string_view right) {
    const ComparisonWords words = words_of(comparison);
    std::string message = "assertion failed: ";
    if (left_text.empty() && right_text.empty()) {
        message += words.without_texts;
    } else {
        message.append(left_text).append(" ").append(words.symbol).append(" ").append(right_text);
    }
    message += "\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    return message;
}

void report_failure(Severity severity, std::string_view message, std::source_location where) {
    report_failure_at(severity, message, position_of(where));
}

void report_failure_at(Severity severity, std::string_view message, const SourcePosition& where) {
    if (severity == Severity::Fatal) {
        fail_at(message, &where);
    }
    std::string report = with_context(message);
    write_failure_report(report, &where);
    record_failure_at(std::move(report), false, position_text(where));
}

}  // namespace detail

void fail(std::string_view message, std::source_location where) {
    const detail::SourcePosition position = detail::position_of(where);
    detail::fail_at(message, &position);
}

void detail::fail_at(std::string_view message, const SourcePosition* where) {
    const std::string report = detail::with_context(message);
    if (detail::end_process_on_failure()) {
        // The process ends here; its capture lives on in memory the
        // reporter shares, and the report reads the failure from there.
        detail::write_failure_report(report, where);
        detail::say_last_words(report);
        std::cout.flush();
        detail::end_process_now(detail::kFailureExitStatus);
    }
    detail::write_failure_report(report, where);
    // Recorded before the unwinding, which the test may swallow, or which a
    // noexcept function may stop (the guard then reports this message).
    detail::record_failure_at(report, true,
                              where != nullptr ? detail::position_text(*where) : std::string());
    detail::set_failure_in_flight(report);
    throw detail::CheckFailed{report};
}

void add_failure(std::string_view message, std::source_location where) {
    detail::report_failure_at(detail::Severity::NonFatal, message, detail::position_of(where));
}

Context::~Context() {
    detail::pop_context();
}

void Context::open() {
    detail::push_context(&text_);
}

}  // namespace harness
