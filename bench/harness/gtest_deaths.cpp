// 200 death tests in 10 suites, each child writing a line to standard error
// and aborting through a terminate handler of the test's own, as suites of
// contract checks do; one source built through the front end and through
// GoogleTest. What a death check costs beside the fork itself: the watch of
// the child, its reaping, the match of its standard error.

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>

namespace {

void ExpectTerminationSaying() {
    std::set_terminate([] {
        std::cerr << "Expected Death. contract violated";
        std::abort();
    });
    EXPECT_DEATH(std::terminate(), "Expected Death");
}

class Deaths : public testing::TestWithParam<int> {};

TEST_P(Deaths, TerminatesThroughItsOwnHandler) {
    ExpectTerminationSaying();
}

INSTANTIATE_TEST_SUITE_P(A, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(B, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(C, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(D, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(E, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(F, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(G, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(H, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(I, Deaths, testing::Range(0, 20));
INSTANTIATE_TEST_SUITE_P(J, Deaths, testing::Range(0, 20));

}  // namespace
