// What a header-only library's suite leans on, compared with GoogleTest's
// build of the same file: its checks wrap their arguments in the library's
// own macros, so a failure must show those arguments the way the
// preprocessor expanded them, for every kind of assertion; its typed tests
// run over standard containers, whose names the listing and the reports
// spell as GoogleTest does; and its parameters can be long, which the
// listing cuts short.

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <string>
#include <vector>
#if __cplusplus >= 201703L
#include <variant>
#endif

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

// The standard library's inline namespace is left out only where a name
// begins with it.
template <class T>
class ContainerNames : public testing::Test {};

using Containers = testing::Types<std::list<int>, std::list<std::string>, std::string,
                                  std::vector<std::vector<std::string>>>;
TYPED_TEST_SUITE(ContainerNames, Containers);

TYPED_TEST(ContainerNames, StartsEmpty) {
    EXPECT_TRUE(TypeParam().empty());
}

TYPED_TEST(ContainerNames, FailsNamingTheType) {
    ADD_FAILURE() << "named in the result line";
}

// The same as a pattern, instantiated under a prefix.
template <class T>
class ContainerPattern : public testing::Test {};

TYPED_TEST_SUITE_P(ContainerPattern);

TYPED_TEST_P(ContainerPattern, StartsEmpty) {
    EXPECT_TRUE(TypeParam().empty());
}

REGISTER_TYPED_TEST_SUITE_P(ContainerPattern, StartsEmpty);
INSTANTIATE_TYPED_TEST_SUITE_P(Standard, ContainerPattern, Containers);

#if __cplusplus >= 201703L
TEST(ContainerPrinting, VariantShowsItsAlternative) {
    const std::variant<int, std::list<std::string>> list = std::list<std::string>{"x"};
    const std::variant<int, std::list<std::string>> number = 1;
    EXPECT_EQ(list, number);
}
#endif

// Listed whole up to 250 bytes, cut short past them.
class LongParameters : public testing::TestWithParam<std::string> {};

TEST_P(LongParameters, HasItsLength) {
    EXPECT_FALSE(GetParam().empty());
}

TEST_P(LongParameters, FailsNamingTheParameter) {
    ADD_FAILURE() << GetParam().size();
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongParameters,
                         testing::Values(std::string(248, 'a'), std::string(249, 'b'),
                                         std::string(300, 'c')));

}  // namespace
