#pragma once

// A seeded shuffle whose order depends on the seed alone: the generator and
// the way it picks positions are ours, not a standard library's, whose
// distributions may differ from one implementation to the next.

#include <cstdint>
#include <span>
#include <utility>

namespace harness::detail {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound), by rejection so no value is favoured.
    std::uint64_t below(std::uint64_t bound) {
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
        std::uint64_t value = next();
        while (value >= limit) {
            value = next();
        }
        return value % bound;
    }

private:
    std::uint64_t state_;
};

// Fisher-Yates over `items` with a generator seeded by `seed`.
template <class T>
void shuffle(std::span<T> items, std::uint64_t seed) {
    SplitMix64 random(seed);
    for (std::size_t i = items.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(random.below(i));
        std::swap(items[i - 1], items[j]);
    }
}

}  // namespace harness::detail
