// What a header-only library's suite leans on, compared with GoogleTest's
// build of the same file: its checks wrap their arguments in the library's
// own macros, so a failure must show those arguments the way the
// preprocessor expanded them, for every kind of assertion.

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

#define TWICE(x) ((x) * 2)
#define IS_ODD(x) (((x) % 2) == 1)
#define FAILURE_TYPE std::runtime_error
#define THROW_FAILURE throw FAILURE_TYPE("thrown")
#define ODD_PREDICATE IsOdd

bool IsOdd(int value) {
    return value % 2 == 1;
}

bool Same(int left, int right) {
    return left == right;
}

bool Ascending(int a, int b, int c, int d, int e) {
    return a < b && b < c && c < d && d < e;
}

// Shows the texts it was given, so that the message carries them.
testing::AssertionResult ShowsOneText(const char* text, int) {
    return testing::AssertionFailure() << "[" << text << "]";
}

testing::AssertionResult ShowsTwoTexts(const char* left, const char* right, int, int) {
    return testing::AssertionFailure() << "[" << left << "|" << right << "]";
}

testing::AssertionResult ShowsThreeTexts(const char* a, const char* b, const char* c, int, int,
                                         int) {
    return testing::AssertionFailure() << "[" << a << "|" << b << "|" << c << "]";
}

TEST(ExpandedArguments, BooleanChecks) {
    EXPECT_TRUE(IS_ODD(TWICE(2)));
    EXPECT_FALSE(!IS_ODD(TWICE(2)));
}

TEST(ExpandedArguments, FatalTrue) {
    ASSERT_TRUE(IS_ODD(TWICE(2)));
}

TEST(ExpandedArguments, FatalFalse) {
    ASSERT_FALSE(!IS_ODD(TWICE(2)));
}

TEST(ExpandedArguments, Comparisons) {
    EXPECT_EQ(TWICE(1), TWICE(2));
    EXPECT_NE(TWICE(1), TWICE(1));
    EXPECT_NEAR(TWICE(1.0), TWICE(2.0), TWICE(0.25));
    EXPECT_DOUBLE_EQ(TWICE(1.0), 3.0);
}

TEST(ExpandedArguments, Predicates) {
    EXPECT_PRED1(ODD_PREDICATE, TWICE(2));
    EXPECT_PRED2(Same, TWICE(1), TWICE(2));
    EXPECT_PRED5(Ascending, TWICE(5), TWICE(4), TWICE(3), TWICE(2), TWICE(1));
}

TEST(ExpandedArguments, FatalPredicate) {
    ASSERT_PRED2(Same, TWICE(1), TWICE(2));
}

TEST(ExpandedArguments, PredicateFormatters) {
    EXPECT_PRED_FORMAT1(ShowsOneText, TWICE(2));
    EXPECT_PRED_FORMAT2(ShowsTwoTexts, TWICE(2), TWICE(3));
    EXPECT_PRED_FORMAT3(ShowsThreeTexts, TWICE(1), TWICE(2), TWICE(3));
}

TEST(ExpandedArguments, FatalPredicateFormatter) {
    ASSERT_PRED_FORMAT2(ShowsTwoTexts, TWICE(2), TWICE(3));
}

TEST(ExpandedArguments, Exceptions) {
    EXPECT_THROW(THROW_FAILURE, std::logic_error);
    EXPECT_THROW(static_cast<void>(TWICE(1)), FAILURE_TYPE);
    EXPECT_NO_THROW(THROW_FAILURE);
    EXPECT_ANY_THROW(static_cast<void>(TWICE(1)));
}

TEST(ExpandedArguments, FatalException) {
    ASSERT_THROW(static_cast<void>(TWICE(1)), FAILURE_TYPE);
}

}  // namespace
