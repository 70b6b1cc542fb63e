#include "non_printable.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace service::api::detail {
namespace {

constexpr char32_t kPlaneSize = 0x10000;
constexpr std::size_t kWordBits = 64;

using PlaneBits = std::array<std::uint64_t, kPlaneSize / kWordBits>;

// One bit per code point of the Basic Multilingual Plane, which holds
// nearly every character of most texts, spread out from the ranges once: a
// lookup there is then one load instead of a search.
const PlaneBits& basic_plane_bits() {
    static const PlaneBits kBits = [] {
        PlaneBits bits{};
        for (const CodePointRange& range : non_printable_ranges()) {
            for (char32_t c = range.first; c <= range.last && c < kPlaneSize; ++c) {
                bits[c / kWordBits] |= std::uint64_t{1} << (c % kWordBits);
            }
        }
        return bits;
    }();
    return kBits;
}

}  // namespace

bool in_non_printable_ranges(char32_t code_point) noexcept {
    if (code_point < kPlaneSize) {
        return ((basic_plane_bits()[code_point / kWordBits] >> (code_point % kWordBits)) & 1U) != 0;
    }
    if (code_point > 0x10FFFF) {
        return true;
    }
    const std::span<const CodePointRange> ranges = non_printable_ranges();
    // The first range that ends at or after the code point is the only one
    // that can hold it.
    const auto range = std::ranges::lower_bound(ranges, code_point, {}, &CodePointRange::last);
    return range != ranges.end() && range->first <= code_point;
}

}  // namespace service::api::detail
