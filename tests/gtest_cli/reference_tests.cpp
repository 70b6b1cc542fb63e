// The suites the front end's command-line tests compare against GoogleTest:
// built with GoogleTest itself, and mirrored test for test by
// front_end_fixture.cpp (same names, same order, same results), so that both
// programs' listings, reports and CTest registrations can be set side by
// side.

#include <gtest/gtest.h>

#include <iostream>

TEST(Arith, Adds) {
    EXPECT_EQ(2, 1 + 1);
}
TEST(Arith, FailsTwice) {
    std::cout << "said something\n";
    EXPECT_EQ(3, 1 + 1) << "first";
    EXPECT_TRUE(false);
}
TEST(Arith, DISABLED_Later) {
    FAIL();
}
TEST(Arith, Skips) {
    GTEST_SKIP() << "not today";
}
TEST(DISABLED_Whole, One) {}
TEST(Words, Quote) {
    FAIL() << "a <b> & \"c\" ]]> d";
}

class Squares : public testing::TestWithParam<int> {};
TEST_P(Squares, NonNegative) {
    EXPECT_GE(GetParam() * GetParam(), 0);
}
INSTANTIATE_TEST_SUITE_P(Small, Squares, testing::Values(1, -2));

template <class T>
class Typed : public testing::Test {};
using TypedTypes = testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, TypedTypes);
TYPED_TEST(Typed, Zero) {
    EXPECT_EQ(TypeParam{}, TypeParam{0});
}

class Halves : public testing::TestWithParam<int> {};
TEST_P(Halves, Even) {
    EXPECT_EQ(GetParam() % 2, 0);
}
INSTANTIATE_TEST_SUITE_P(, Halves, testing::Values(2, 3));

template <class T>
class TypedFail : public testing::Test {};
using TypedFailTypes = testing::Types<long>;
TYPED_TEST_SUITE(TypedFail, TypedFailTypes);
TYPED_TEST(TypedFail, One) {
    FAIL();
}
