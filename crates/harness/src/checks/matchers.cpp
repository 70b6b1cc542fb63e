/*
 * Supplies the parts of matchers that need no templates: the wording of expectations, the text
 * tests, and the capture of a thrown exception's message. The describing functions append to a
 * string the caller owns, so a full expectation is built up piece by piece and then handed to
 * that_message or throws_with_message as finished text. Regular expressions go through
 * compile_pattern both when matching and when describing, so the two agree on which patterns are
 * valid.
 */
#include <mutex>
#include <regex>

#include <harness/matchers.hpp>

#include "checks/pattern.hpp"
#include "execute/caught.hpp"
#include "execute/failure.hpp"
#include "execute/test_state.hpp"

namespace harness::detail {

void describe_comparison(std::string& out, Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            out += "equal to ";
            return;
        case Comparison::NotEqual:
            out += "not equal to ";
            return;
        case Comparison::Less:
            out += "less than ";
            return;
        case Comparison::LessEqual:
            out += "less than or equal to ";
            return;
        case Comparison::Greater:
            out += "greater than ";
            return;
        case Comparison::GreaterEqual:
            break;
    }
    out += "greater than or equal to ";
}

std::expected<std::regex, std::string> compile_pattern(std::string_view pattern) {
    static std::mutex turns;
    // The lock is held until the return value has been built, so it covers the whole compilation,
    // and it is released on the error path too. Searching with the finished regex takes place
    // outside it.
    const std::lock_guard lock(turns);
    try {
        return std::regex(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// An empty pattern holds for every text under Contains, StartsWith and EndsWith.
bool text_matches(TextTest test, std::string_view pattern, std::string_view text) {
    switch (test) {
        case TextTest::Contains:
            return text.find(pattern) != std::string_view::npos;
        case TextTest::StartsWith:
            return text.starts_with(pattern);
        case TextTest::EndsWith:
            return text.ends_with(pattern);
        case TextTest::Regex:
            break;
    }
    const auto regex = compile_pattern(pattern);
    // A pattern that does not compile matches nothing instead of raising an error; describe_text
    // is where the reader learns why. The search accepts a match anywhere, so "b+" matches "abbc"
    // without covering it whole.
    return regex && std::regex_search(text.begin(), text.end(), *regex);
}

void describe_text(std::string& out, TextTest test, std::string_view pattern) {
    switch (test) {
        case TextTest::Contains:
            out += "a text that contains ";
            break;
        case TextTest::StartsWith:
            out += "a text that starts with ";
            break;
        case TextTest::EndsWith:
            out += "a text that ends with ";
            break;
        case TextTest::Regex:
            out += "a text that matches the regular expression ";
            break;
    }
    append_quoted(out, pattern);
    // Compiled again only to learn whether it is valid, as text_matches returns the same false for
    // a bad pattern as for a text that does not match.
    if (test == TextTest::Regex && !compile_pattern(pattern)) {
        out += " (which is not a valid regular expression)";
    }
}

void describe_range(std::string& out, RangeTest test) {
    switch (test) {
        case RangeTest::Each:
            out += "a range whose every element is ";
            return;
        case RangeTest::Contains:
            out += "a range with an element that is ";
            return;
        case RangeTest::SizeIs:
            break;
    }
    out += "a range whose size is ";
}

std::string that_message(std::string_view value_text, std::string_view expected,
                         std::string_view found) {
    std::string message = "assertion failed: ";
    message.append(value_text.empty() ? "the value" : value_text);
    message.append(" matches the expectation\n  expected: ").append(expected);
    message.append("\n     found: ").append(found);
    return message;
}

// The handler is a plain function pointer and cannot capture, so the result travels through the
// void pointer to a local that outlives the call. If the handler is not run, the result keeps its
// initial state.
ThrownMessage run_for_message(void (*body)(void*), void* context) {
    ThrownMessage thrown;
    run_catching_all_else(
        body, context,
        [](void* out) {
            auto& into = *static_cast<ThrownMessage*>(out);
            into.threw = true;
            into.description = current_exception_description();
            try {
                // Rethrows the exception being handled to sort it by type: one derived from
                // std::exception gives its what() text, copied because the exception owns the
                // original. Others, such as a thrown int, end in the empty handler, which keeps
                // them from escaping and leaves has_message as it was.
                throw;
            } catch (const std::exception& error) {
                into.has_message = true;
                into.message = error.what();
            } catch (...) {  // NOLINT(bugprone-empty-catch): without a message, as said
            }
        },
        &thrown);
    return thrown;
}

std::string throws_with_message(const ThrownMessage& thrown, std::string_view expression_text,
                                std::string_view expected) {
    std::string message = "assertion failed: ";
    message.append(expression_text).append(" throws an exception whose message is as expected");
    message.append("\n  expected: a message that is ").append(expected);
    if (!thrown.threw) {
        message += "\n  it threw nothing";
    } else if (!thrown.has_message) {
        message.append("\n  it threw ").append(thrown.description).append(", which has no message");
    } else {
        message.append("\n  it threw ").append(thrown.description);
    }
    return message;
}

}  // namespace harness::detail
