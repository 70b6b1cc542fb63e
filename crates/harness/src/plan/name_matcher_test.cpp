/*
 * Tests NameMatcher in two ways: a table of chosen patterns and names for both modes, and random
 * patterns whose results are compared with std::string::find. The table pins down edge cases such
 * as empty patterns, while the random rounds exercise combinations of overlapping patterns in
 * substring mode.
 */
#include "plan/name_matcher.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace harness::detail {
namespace {

TEST(NameMatcher, MatchesSubstringsAndExactNames) {
    struct Case {
        const char* title;
        std::vector<std::string> patterns;
        bool exact;
        std::vector<std::string> matching;
        std::vector<std::string> not_matching;
    };
    // In "repeated bytes", reading "aaab" reaches "aa" after two bytes. The third `a` has no edge
    // there, so the matcher falls back to "a" and moves to "aa" again, and `b` then completes
    // "aab". The last case has twelve names, above kFewNames, so it goes through the hash set,
    // while the other exact cases use the short list.
    const Case cases[] = {
        {"no patterns match nothing", {}, false, {}, {"", "a"}},
        {"no exact patterns match nothing", {}, true, {}, {"", "a"}},
        {"the empty pattern matches everything", {""}, false, {"", "abc"}, {}},
        {"anywhere in the name", {"bc"}, false, {"bc", "abc", "bcd", "abcd"}, {"b", "cb", "ac"}},
        {"any of several", {"xyz", "alpha", "be"}, false, {"alphabet", "beta", "zxyz"}, {"gamma"}},
        // After "abcx" fails at x, the automaton must fall back to "bc" and
        // "c" without rereading the name.
        {"a pattern inside another's failed prefix",
         {"abcd", "bcx", "cxy"},
         false,
         {"abcxy", "abcx", "zabcd"},
         {"abcy", "bcy"}},
        {"repeated bytes", {"aab"}, false, {"aaab", "aaaab"}, {"abab", "aa"}},
        {"a pattern that is a suffix of another",
         {"test_1", "_1"},
         false,
         {"x_1", "test_10"},
         {"t1"}},
        {"bytes beyond ASCII, exactly",
         {"\xc3\xa9"},
         false,
         {"caf\xc3\xa9"},
         {"cafe", "CAF\xc3\x89"}},
        {"exact: whole names only",
         {"alpha", "beta_b"},
         true,
         {"alpha", "beta_b"},
         {"alpha_a", "beta"}},
        {"exact: the empty name", {""}, true, {""}, {"a"}},
        {"exact: more names than are compared one by one",
         {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11"},
         true,
         {"n0", "n7", "n11"},
         {"n", "n12", "n1x", "xn1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // With exact, the matcher keeps views into c.patterns, which lives in `cases` and so
        // outlasts it.
        const NameMatcher matcher(c.patterns, c.exact);
        for (const std::string& name : c.matching) {
            EXPECT_TRUE(matcher.matches(name)) << name;
        }
        for (const std::string& name : c.not_matching) {
            EXPECT_FALSE(matcher.matches(name)) << name;
        }
    }
}

// The automaton against the plain definition, on names and patterns drawn
// from a small alphabet so that overlaps are common.
TEST(NameMatcher, AgreesWithSubstringSearch) {
    // A fixed seed makes each run draw the same patterns and names, so a failure can be repeated.
    std::mt19937 random(301);
    const auto text = [&](std::size_t max_length) {
        // Lengths run from 0 to max_length inclusive, so empty names are tried as well.
        std::string s(random() % (max_length + 1), 'a');
        for (char& c : s) {
            c = static_cast<char>('a' + random() % 3);
        }
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> patterns(1 + random() % 6);
        for (std::string& p : patterns) {
            p = text(4);
            // An empty pattern matches every name and would make the whole round trivially true,
            // so it is replaced by a pattern of one byte.
            if (p.empty()) {
                p = "c";
            }
        }
        const NameMatcher matcher(patterns, false);
        for (int i = 0; i < 50; ++i) {
            const std::string name = text(12);
            bool expected = false;
            for (const std::string& p : patterns) {
                // The plain definition: a name matches when at least one pattern occurs in it.
                // Duplicate patterns, likely with such short texts, change nothing here and must
                // change nothing in the automaton.
                expected = expected || name.find(p) != std::string::npos;
            }
            EXPECT_EQ(matcher.matches(name), expected) << name;
        }
    }
}

}  // namespace
}  // namespace harness::detail
