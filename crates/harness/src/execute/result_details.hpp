#pragma once

// What a result carries besides its message for the reports that show each
// failure apart and what a test recorded about itself (GoogleTest's
// documents), in one text that crosses from the executor with the result.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::detail {

struct ResultDetails {
    // Where in the failure message each failure after the first begins;
    // failures are joined by a line end.
    std::vector<std::size_t> failure_starts;
    // Keys and values in the order first recorded; a key recorded again
    // keeps its place with the later value.
    std::vector<std::pair<std::string, std::string>> properties;
};

[[nodiscard]] std::string encode_details(const ResultDetails& details);
// The details `text` encodes; none where it is not such a text.
[[nodiscard]] ResultDetails decode_details(std::string_view text);

// `message` cut into its failures at `starts`; the whole message as one
// failure where the starts do not fit it.
[[nodiscard]] std::vector<std::string_view> split_failures(std::string_view message,
                                                           const std::vector<std::size_t>& starts);

}  // namespace harness::detail
