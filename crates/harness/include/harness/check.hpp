#pragma once

// Checks for test functions. A failed check ends the running test at once: it
// writes a failure report to the test's standard error (captured by the
// harness unless capture is off) and unwinds to the harness, which records the
// test as failed and goes on with the others.

#include <concepts>
#include <expected>
#include <optional>
#include <ostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace harness {

// Ends the running test as failed with `message`, reported at `where`.
// Outside a test run by the harness the report names the thread "<unnamed>".
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

// Appends `text` in double quotes, with quotes, backslashes and control
// characters escaped and bytes that are not UTF-8 shown as \x{..}, so a
// failure message always shows exactly which bytes differed.
void append_quoted(std::string& out, std::string_view text);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept Streamable = requires(std::ostream& os, const T& value) { os << value; };

[[nodiscard]] std::string not_equal_message(std::string_view actual, std::string_view expected);
}  // namespace detail

// Text form of a value in a failure message: texts quoted, an optional as
// "absent" or its value, numbers and flags plainly, anything else through its
// operator<<.
template <class T>
void render(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        append_quoted(out, std::string_view(value));
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) {
            render(out, *value);
        } else {
            out += "absent";
        }
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (std::is_enum_v<T>) {
        out += std::to_string(std::to_underlying(value));
    } else {
        static_assert(detail::Streamable<T>, "a checked value needs an operator<< to be shown");
        std::ostringstream os;
        os << value;
        out += std::move(os).str();
    }
}

template <class T>
[[nodiscard]] std::string render(const T& value) {
    std::string out;
    render(out, value);
    return out;
}

// Plain check: fails with "assertion failed: " followed by `condition_text`.
// HARNESS_CHECK below passes the condition's own source text.
inline void check(bool condition, std::string_view condition_text,
                  std::source_location where = std::source_location::current()) {
    if (!condition) [[unlikely]] {
        fail(std::string("assertion failed: ").append(condition_text), where);
    }
}

// Equality check: fails with a message that shows `actual` (left) and
// `expected` (right), each on its own line.
template <class Actual, class Expected>
void check_eq(const Actual& actual, const Expected& expected,
              std::source_location where = std::source_location::current()) {
    if (!(actual == expected)) [[unlikely]] {
        fail(detail::not_equal_message(render(actual), render(expected)), where);
    }
}

// A step that needs `result` to hold a value: hands the value back, or fails
// with `step`, ": " and the rendered error.
template <class T, class E>
[[nodiscard]] T require(std::expected<T, E> result, std::string_view step,
                        std::source_location where = std::source_location::current()) {
    if (!result) [[unlikely]] {
        std::string message(step);
        message += ": ";
        render(message, result.error());
        fail(message, where);
    }
    return std::move(*result);
}

}  // namespace harness

#define HARNESS_CHECK(...) ::harness::check(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__)
