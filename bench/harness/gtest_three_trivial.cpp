// GoogleTest's start-up with three trivial tests, for comparison with
// merge_pipeline_tests and its three scenarios.

#include <gtest/gtest.h>

TEST(Trivial, First) {
    SUCCEED();
}

TEST(Trivial, Second) {
    SUCCEED();
}

TEST(Trivial, Third) {
    SUCCEED();
}
