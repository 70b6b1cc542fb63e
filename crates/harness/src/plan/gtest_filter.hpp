#pragma once

// The filter language of GoogleTest's command line: patterns of `*` (any
// run of characters) and `?` (any one character) separated by `:`, matched
// against a test's whole name; after the first `-`, the patterns a test must
// match none of.

#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

// The filter a run has unless told otherwise: every test.
inline constexpr std::string_view kEveryTest = "*";

class GlobFilter {
public:
    // Reads `text`, as given to --gtest_filter or GTEST_FILTER. An empty
    // positive part ("-Slow.*") selects every test but the negatives.
    explicit GlobFilter(std::string_view text);

    [[nodiscard]] bool matches(std::string_view name) const;
    // As given, for the note a run prints.
    [[nodiscard]] const std::string& text() const { return text_; }

    bool operator==(const GlobFilter& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::vector<std::string> positive_;
    std::vector<std::string> negative_;
};

// Whether all of `name` matches the one pattern `pattern`.
[[nodiscard]] bool glob_matches(std::string_view pattern, std::string_view name);

}  // namespace harness::detail
