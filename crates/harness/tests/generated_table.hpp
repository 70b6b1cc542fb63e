#pragma once

// Which tests of the fixture's generated table fail, shared by the fixture
// and the tests that check its reports. With `fail_every`, every
// fail_every-th test; with `fail_seed`, a pseudo-random choice of about one
// test in four that the seed alone decides.

#include <cstdint>

namespace harness::testing {

inline bool generated_test_fails(std::uint64_t number, std::uint64_t fail_every,
                                 std::uint64_t fail_seed) {
    if (fail_every != 0) {
        return number % fail_every == 0;
    }
    if (fail_seed == 0) {
        return false;
    }
    std::uint64_t z = fail_seed + number * 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return ((z ^ (z >> 31)) & 3u) == 0;
}

}  // namespace harness::testing
