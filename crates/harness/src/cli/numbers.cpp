/*
 * Turns decimal text into numbers with std::from_chars and words the refusals. parse_thread_count
 * builds on parse_decimal and keeps zero apart from unreadable text, so callers can phrase the two
 * differently.
 */
#include "cli/numbers.hpp"

#include <charconv>

namespace harness::detail {

std::string quoted_message(std::string_view before, std::string_view name, std::string_view after) {
    std::string message(before);
    message += '\'';
    message += name;
    message += '\'';
    message += after;
    return message;
}

std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Tested before `stop`, so digits that overflow are called too large even when other
    // characters follow them.
    if (error == std::errc::result_out_of_range) {
        return std::unexpected(quoted_message("", text, " is too large"));
    }
    // from_chars stops quietly at the first non-digit, so "12x" yields 12 and is caught only by
    // stop != end. Empty text fails through the error code.
    if (error != std::errc{} || stop != end) {
        return std::unexpected(quoted_message("", text, " is not a number"));
    }
    return value;
}

std::expected<std::size_t, ThreadCountError> parse_thread_count(std::string_view text) {
    // Keeps the cast below lossless: the build fails where size_t is not as wide as uint64_t.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(
            ThreadCountError{.zero = false, .reason = std::move(number.error())});
    }
    if (*number == 0) {
        return std::unexpected(ThreadCountError{.zero = true, .reason = {}});
    }
    return static_cast<std::size_t>(*number);
}

}  // namespace harness::detail
