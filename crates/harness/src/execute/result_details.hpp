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
    // Where each failure was reported ("FILE:LINE", empty for one reported
    // nowhere), in order; none at all where no failure gave one.
    std::vector<std::string> failure_positions{};
    // Where the test asked to be skipped ("FILE:LINE"), for the reports that
    // show it with the skip; empty where no position was given.
    std::string skip_position{};
    // What a skip asked for after a failure said: the test failed, so its
    // result carries no skip, yet GoogleTest's reports show one.
    std::string skip_after_failure{};
};

[[nodiscard]] std::string encode_details(const ResultDetails& details);
// The details `text` encodes; none where it is not such a text.
[[nodiscard]] ResultDetails decode_details(std::string_view text);

// `message` cut into its failures at `starts`; the whole message as one
// failure where the starts do not fit it.
[[nodiscard]] std::vector<std::string_view> split_failures(std::string_view message,
                                                           const std::vector<std::size_t>& starts);

}  // namespace harness::detail
