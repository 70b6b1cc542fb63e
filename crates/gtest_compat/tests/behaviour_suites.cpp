// What real suites built with their own flags lean on, compared with
// GoogleTest built the same way: this program is compiled without run-time
// type information and without exceptions (-fno-rtti -fno-exceptions), as
// some libraries build their tests, with their warnings as errors. Every
// type then reads as "<type>" in listings, reports and printed values.

#include "behaviour_suites.h"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace suites {

struct ByteSum {
    static std::uint32_t Sum(std::uint32_t seed, const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            seed += data[i];
        }
        return seed;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Bytes, ChecksumTest, ByteSum);

template <class T>
class NoRttiTyped : public testing::Test {};

using NoRttiTypes = testing::Types<int, char>;
TYPED_TEST_SUITE(NoRttiTyped, NoRttiTypes);

TYPED_TEST(NoRttiTyped, DefaultIsZero) {
    EXPECT_EQ(TypeParam(), TypeParam(0));
}

// A variant names its alternative's type when it prints.
TEST(NoRttiPrinting, VariantFailureNamesNoType) {
    const std::variant<int, char> number = 1;
    const std::variant<int, char> letter = 'a';
    EXPECT_EQ(number, letter);
}

}  // namespace suites

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
