#pragma once

// A typed pattern defined in a header that several files of one program
// include, each instantiating it for its own type, as a library with one
// interface and several implementations tests them all.

#include <gtest/gtest.h>

#include <cstdint>

namespace suites {

template <class Traits>
class ChecksumTest : public testing::Test {};

TYPED_TEST_SUITE_P(ChecksumTest);

TYPED_TEST_P(ChecksumTest, EmptyInputIsSeed) {
    EXPECT_EQ(TypeParam::Sum(7U, nullptr, 0), 7U);
}

TYPED_TEST_P(ChecksumTest, SplitInputSumsTheSame) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    const std::uint32_t whole = TypeParam::Sum(0U, bytes, 5);
    EXPECT_EQ(TypeParam::Sum(TypeParam::Sum(0U, bytes, 2), bytes + 2, 3), whole);
}

REGISTER_TYPED_TEST_SUITE_P(ChecksumTest, EmptyInputIsSeed, SplitInputSumsTheSame);

}  // namespace suites
