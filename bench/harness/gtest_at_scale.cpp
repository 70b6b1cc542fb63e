// The generated tests of harness_at_scale, registered with GoogleTest at run
// time. Takes GoogleTest's usual command line.

#include <gtest/gtest.h>

#include <string>

#include "scale_test_body.hpp"

namespace {

class GeneratedTest : public testing::Test {
public:
    void TestBody() override {
        // The wait and the work both return at once unless their environment variables ask for
        // time.
        bench::scale_test_wait();
        bench::scale_test_work();
        const bench::ScaleTestValues values = bench::scale_test_values();
        EXPECT_EQ(values.actual, values.expected);
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::size_t count = bench::scale_tests();
    for (std::size_t i = 0; i < count; ++i) {
        // Test 7 becomes "test_000007"; the padding keeps names in order up to 999999.
        const std::string name = bench::scale_test_name("test_", i);
        // Registration must finish before RUN_ALL_TESTS. GoogleTest calls the factory when it runs
        // the test, and deletes the object afterwards.
        testing::RegisterTest("Generated", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new GeneratedTest; });
    }
    return RUN_ALL_TESTS();
}
