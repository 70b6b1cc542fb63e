// A suite built without RTTI (-fno-rtti), against the front end and against
// GoogleTest and compared: it compiles, and where a type's name would show
// (a typed test's TypeParam in the listing, a variant's alternative), it
// reads "<type>" as GoogleTest's does.
#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

template <class T>
class Typed : public testing::Test {};
using TypedTypes = testing::Types<int, std::string>;
TYPED_TEST_SUITE(Typed, TypedTypes);

TYPED_TEST(Typed, HasAValue) {
    EXPECT_EQ(TypeParam(), TypeParam());
}

template <class T>
class Pattern : public testing::Test {};
TYPED_TEST_SUITE_P(Pattern);

TYPED_TEST_P(Pattern, HasAValue) {
    EXPECT_EQ(TypeParam(), TypeParam());
}

REGISTER_TYPED_TEST_SUITE_P(Pattern, HasAValue);
using PatternTypes = testing::Types<char, double>;
INSTANTIATE_TYPED_TEST_SUITE_P(Both, Pattern, PatternTypes);

TEST(NoRtti, PrintsAVariantsAlternativeWithoutItsName) {
    EXPECT_EQ(testing::PrintToString(std::variant<int, char>(1)),
              "('<type>(index = 0)' with value 1)");
}

#if GTEST_HAS_RTTI
TEST(NoRtti, SaysItHasRtti) {}
#endif

}  // namespace
