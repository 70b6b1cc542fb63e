// The header's typed pattern instantiated again, in a second file of the
// same program.

#include <cstddef>
#include <cstdint>

#include "behaviour_suites.h"

namespace suites {

struct XorSum {
    static std::uint32_t Sum(std::uint32_t seed, const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            seed ^= data[i];
        }
        return seed;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Xor, ChecksumTest, XorSum);

}  // namespace suites
