#pragma once

// The numbers the command line and the environment give, read by one rule
// each, so an option and the variable that stands in for it refuse the same
// texts with the same words.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace harness::detail {

// A decimal number: digits only (no sign, no blanks), fitting 64 bits; on
// failure, why not, as "'abc' is not a number" or "'99...' is too large".
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text);

// Why a text is not a number of threads.
struct ThreadCountError {
    bool zero;           // it is 0
    std::string reason;  // otherwise, for example "'abc' is not a number"
};

// The one rule for a number of threads, which --test-threads and
// SERVICE_TEST_THREADS share: decimal digits only (no sign, no blanks),
// fitting 64 bits, and at least 1.
[[nodiscard]] std::expected<std::size_t, ThreadCountError> parse_thread_count(
    std::string_view text);

// `before`, then `name` in single quotes, then `after`.
[[nodiscard]] std::string quoted_message(std::string_view before, std::string_view name,
                                         std::string_view after);

}  // namespace harness::detail
