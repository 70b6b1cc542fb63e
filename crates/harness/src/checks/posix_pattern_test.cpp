/*
 * Tests PosixPattern directly, by compiling and searching, and then through death_failure_message,
 * which takes a pattern together with the grammar to read it in. That function returns an optional
 * text: an empty one means the death check held, a filled one explains why it did not.
 */
#include "checks/posix_pattern.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <harness/death.hpp>

namespace harness::detail {
namespace {

TEST(PosixPattern, SearchesAsTheCLibraryDoes) {
    struct Case {
        std::string_view pattern;
        std::string text;
        bool matches;
    };
    // The last text is given its length, 12 for "before", the NUL and "after", because a string
    // built from the bare literal would stop at the NUL and the case would prove nothing.
    const Case cases[] = {
        {"", "anything", true},
        {".*", "", true},
        {"^start.*end$", "start middle end", true},
        // `.` takes a line end; `^` and `$` are the ends of the whole text.
        {"first.second", "first\nsecond\n", true},
        {"^second", "first\nsecond\n", false},
        {"first$", "first\nsecond\n", false},
        {"[[:digit:]]+ items", "has 42 items", true},
        // No \d in this grammar: it is a plain d.
        {"\\d+", "42", false},
        {"\\d+", "ddd", true},
        {"alpha|beta", "beta", true},
        {"\\bword\\w*\\s", "a wordy text", true},
        {"^a{3}$", "aaa", true},
        {"^a{3}$", "aaaa", false},
        {"f\\(x\\)", "f(x)", true},
        {"^(ab)+$", "abab", true},
        // Searched as a C string: what follows a NUL is not read.
        {"after", std::string("before\0after", 12), false},
    };
    for (const Case& c : cases) {
        const auto compiled = PosixPattern::compile(c.pattern);
        // This has to be an ASSERT: searching through an expected that holds an error is
        // undefined. A wrong match below is only an EXPECT, so the remaining cases still run.
        ASSERT_TRUE(compiled.has_value()) << c.pattern << ": " << compiled.error();
        EXPECT_EQ(compiled->search(c.text), c.matches) << c.pattern << " in " << c.text;
    }
}

TEST(PosixPattern, RefusesWhatIsNoPatternWithAReason) {
    // The first three are refused by regcomp: an open group, a reversed range and a lookahead,
    // which the extended grammar lacks. The last is refused by compile itself before regcomp is
    // called, and needs its length of 3 to keep the NUL.
    for (const std::string_view pattern :
         {std::string_view("(unclosed"), std::string_view("[z-a]"), std::string_view("a(?=b)"),
          std::string_view("x\0y", 3)}) {
        const auto compiled = PosixPattern::compile(pattern);
        ASSERT_FALSE(compiled.has_value()) << pattern;
        EXPECT_FALSE(compiled.error().empty()) << pattern;
    }
}

TEST(DeathFailureMessage, SaysABadPatternIsOneAndDoesNotRunTheStatement) {
    // The statement would die as dies() asks if it were run, so a failure here can only come from
    // the pattern.
    auto statement = [](void*) { std::abort(); };
    const auto failure = death_failure_message(statement, nullptr, dies(), "(unclosed",
                                               PatternSyntax::PosixExtended, "statement()");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("the pattern is not a valid regular expression"), std::string::npos)
        << *failure;
    EXPECT_NE(failure->find("the statement did not run"), std::string::npos) << *failure;
}

TEST(DeathFailureMessage, MatchesTheChildsErrorInTheGrammarAsked) {
    auto statement = [](void*) {
        std::fputs("first\nsecond\n", stderr);
        std::abort();
    };
    // The same output and pattern give opposite results: the dot takes the line end between the
    // two words in the POSIX grammar, but not in ECMAScript.
    EXPECT_FALSE(death_failure_message(statement, nullptr, dies(), "first.second",
                                       PatternSyntax::PosixExtended, "statement()"));
    EXPECT_TRUE(death_failure_message(statement, nullptr, dies(), "first.second",
                                      PatternSyntax::ECMAScript, "statement()"));
}

}  // namespace
}  // namespace harness::detail
