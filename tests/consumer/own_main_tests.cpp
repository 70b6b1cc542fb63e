// A program with its own main, as GoogleTest programs write it: it prints
// before the tests and returns what RUN_ALL_TESTS returns.

#include <gtest/gtest.h>

#include <cstdio>

TEST(OwnMain, Runs) {
    SUCCEED();
}

GTEST_API_ int main(int argc, char** argv) {
    std::printf("before the tests\n");
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
