/*
 * Checks the filter language through GlobFilter and the cost of backtracking through glob_matches
 * directly. The table gives each filter the names it must select and the names it must reject.
 */
#include "plan/gtest_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness::detail {
namespace {

TEST(GlobFilter, MatchesWholeNamesByPatterns) {
    struct Case {
        const char* filter;
        std::vector<std::string> matching;
        std::vector<std::string> not_matching;
    };
    // In "-A.*:B.*" the colon after the dash adds a second negative and does not return to the
    // positives, so B.x is rejected too. "A.*:-A.b" leaves an empty piece before the dash, which
    // must not count as a pattern.
    const Case cases[] = {
        {"*", {"A.b", "", "x"}, {}},
        {"A.b", {"A.b"}, {"A.bc", "xA.b", "A.B"}},
        {"A.*", {"A.b", "A.", "A.b/0"}, {"AB.b", "B.A.b"}},
        {"*.Zero", {"Typed/0.Zero", ".Zero"}, {"Typed/0.Zeros"}},
        {"Halves.Even/?", {"Halves.Even/0", "Halves.Even/9"}, {"Halves.Even/", "Halves.Even/10"}},
        {"???.b", {"abc.b"}, {"ab.b", "abcd.b"}},
        // A star that must give characters back more than once.
        {"*a*a*b", {"aab", "xaxaxb", "aaaab"}, {"ab", "aaba", "bab"}},
        {"A.*:B.*", {"A.x", "B.y"}, {"C.z"}},
        {"A.*-A.slow*", {"A.fast"}, {"A.slow", "A.slower", "B.x"}},
        {"-A.*", {"B.x", "Ab.x"}, {"A.x"}},
        {"-A.*:B.*", {"C.x"}, {"A.x", "B.x"}},
        {"A.*:-A.b", {"A.c"}, {"A.b"}},
        {"", {"anything"}, {}},
        {"::A.b::", {"A.b"}, {"A.c"}},
        // Only the first dash starts the negatives.
        {"a-b-c", {"a"}, {"b", "c", "a-b-c"}},
    };
    for (const Case& c : cases) {
        const GlobFilter filter(c.filter);
        for (const std::string& name : c.matching) {
            EXPECT_TRUE(filter.matches(name)) << c.filter << " should match " << name;
        }
        for (const std::string& name : c.not_matching) {
            EXPECT_FALSE(filter.matches(name)) << c.filter << " should not match " << name;
        }
    }
}

// The first name holds no `b`, so the match fails only after the last star has tried every
// remaining position. A matcher that also retried the earlier stars would multiply those attempts.
TEST(GlobFilter, LongRunsOfStarsStayFast) {
    const std::string name(5000, 'a');
    EXPECT_FALSE(glob_matches("*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(glob_matches("*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
}  // namespace harness::detail
