#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <typeinfo>

#include <harness/check.hpp>
#include <harness/harness.hpp>

#include "capture/capture.hpp"
#include "execute/failure.hpp"
#include "execute/last_words.hpp"
#include "execute/test_state.hpp"
#include "io/text.hpp"
#include "process/ending.hpp"

namespace harness {
namespace detail {

namespace {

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

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "an exception of an unknown type";
    }
    return demangled(type->name());
}

std::string current_exception_description() {
    std::string description = current_exception_type();
    try {
        throw;
    } catch (const std::exception& error) {
        description += ": ";
        append_quoted(description, error.what());
    } catch (...) {
        // No message: the type is all there is to say.
        return description;
    }
    return description;
}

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
    if (severity == Severity::Fatal) {
        fail(message, where);
    }
    add_failure(message, where);
}

bool run_catching_all_else(void (*body)(void*), void* context, void (*caught)(void*), void* out) {
    try {
        body(context);
        return false;
    } catch (const CheckFailed&) {
        throw;
    } catch (const SkipRequested&) {
        throw;
    } catch (...) {
        caught(out);
        return true;
    }
}

Thrown run_catching(void (*body)(void*), void* context, bool (*matches)()) {
    struct Caught {
        bool (*matches)();
        Thrown thrown;
    } caught{.matches = matches, .thrown = {}};
    run_catching_all_else(
        body, context,
        [](void* out) {
            auto& into = *static_cast<Caught*>(out);
            into.thrown = {.threw = true,
                           .matched = into.matches(),
                           .description = current_exception_description()};
        },
        &caught);
    return caught.thrown;
}

bool check_throws(Severity severity, Throws expectation, const Thrown& thrown,
                  std::string_view expression_text, std::string_view type_text,
                  std::source_location where) {
    const bool held = expectation == Throws::Nothing ? !thrown.threw : thrown.matched;
    if (held) [[likely]] {
        return true;
    }
    std::string message = "assertion failed: ";
    message += expression_text;
    switch (expectation) {
        case Throws::Any:
            message += " throws an exception";
            break;
        case Throws::Type:
            message.append(" throws ").append(type_text);
            break;
        case Throws::Nothing:
            message += " throws nothing";
            break;
    }
    message += thrown.threw ? "\n  it threw " + thrown.description : "\n  it threw nothing";
    report_failure(severity, message, where);
    return false;
}

}  // namespace detail

void fail(std::string_view message, std::source_location where) {
    detail::fail_at(message, &where);
}

void detail::fail_at(std::string_view message, const std::source_location* where) {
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
    detail::record_failure(report, true);
    detail::set_failure_in_flight(report);
    throw detail::CheckFailed{report};
}

void add_failure(std::string_view message, std::source_location where) {
    std::string report = detail::with_context(message);
    detail::write_failure_report(report, &where);
    detail::record_failure(std::move(report), false);
}

void skip(std::string_view reason) {
    detail::record_skip(std::string(reason));
    throw detail::SkipRequested{};
}

Context::~Context() {
    detail::pop_context();
}

void Context::open() {
    detail::push_context(&text_);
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
