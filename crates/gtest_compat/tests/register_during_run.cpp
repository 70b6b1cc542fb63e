// A test that registers another while the tests run: the harness already
// holds the run's tests, so the call fails the calling test and registers
// nothing.

#include <gtest/gtest.h>

namespace {

class Never : public testing::Test {
public:
    void TestBody() override { ADD_FAILURE() << "a test registered during the run ran"; }
};

TEST(DuringRun, Registers) {
    const testing::TestInfo* info =
        testing::RegisterTest("DuringRun", "Added", nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new Never; });
    EXPECT_EQ(info, nullptr);
}

}  // namespace
