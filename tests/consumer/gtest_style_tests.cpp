// Tests written for GoogleTest, built unchanged against the package's
// front end; service::gtest_compat_main supplies main.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Words : public testing::TestWithParam<std::string> {};

TEST_P(Words, AreShort) {
    EXPECT_LE(GetParam().size(), 5u);
}
INSTANTIATE_TEST_SUITE_P(Lengths, Words, testing::Values("one", "three"));

template <class T>
class Stack : public testing::Test {
protected:
    std::vector<T> items;
};
using Elements = testing::Types<int, std::string>;
TYPED_TEST_SUITE(Stack, Elements);
TYPED_TEST(Stack, StartsEmpty) {
    EXPECT_TRUE(this->items.empty());
}

TEST(Plain, Compares) {
    ASSERT_EQ(1 + 1, 2) << "arithmetic";
    EXPECT_STREQ("a", "a");
}

}  // namespace
