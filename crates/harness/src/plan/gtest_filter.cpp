/*
 * Parses a filter once into positive and negative pattern lists, then answers for each name by
 * running glob_matches over both. A name is selected when some positive pattern and no negative
 * one matches it.
 */
#include "plan/gtest_filter.hpp"

#include <algorithm>

namespace harness::detail {
namespace {

std::vector<std::string> split_patterns(std::string_view text) {
    std::vector<std::string> patterns;
    while (true) {
        const std::size_t colon = text.find(':');
        // Empty pieces are dropped, so "::A.b::" yields just "A.b". Without a colon, substr takes
        // all that is left.
        if (!text.substr(0, colon).empty()) {
            patterns.emplace_back(text.substr(0, colon));
        }
        if (colon == std::string_view::npos) {
            return patterns;
        }
        text.remove_prefix(colon + 1);
    }
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view name) {
    // The last `*` seen and where in `name` it was tried: on a mismatch it
    // takes one more character. Linear in practice, never exponential.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (star != std::string_view::npos) {
            // With "*ab" and "aab", the star first takes nothing and `b` fails against the second
            // `a`; the star then takes one `a`, and matching resumes at index 1 and succeeds.
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can remain: "A.*" matches "A.".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

GlobFilter::GlobFilter(std::string_view text) : text_(text) {
    // Without a dash, the whole text is positive.
    const std::size_t dash = text.find('-');
    positive_ = split_patterns(text.substr(0, dash));
    if (positive_.empty()) {
        positive_.emplace_back(kEveryTest);
    }
    if (dash != std::string_view::npos) {
        negative_ = split_patterns(text.substr(dash + 1));
    }
}

bool GlobFilter::matches(std::string_view name) const {
    const auto matches_name = [&](const std::string& pattern) {
        return glob_matches(pattern, name);
    };
    return std::ranges::any_of(positive_, matches_name) &&
           std::ranges::none_of(negative_, matches_name);
}

}  // namespace harness::detail
