/*
 * Paces rewrites of a growing document by weighing the estimated bytes added against the last
 * version's size and the total written.
 */
#include "reporters/version_pacing.hpp"

#include <algorithm>

namespace harness::detail {
namespace {

constexpr auto kInterval = std::chrono::seconds(1);
constexpr double kBudget = 4.0;  // documents' worth, before the run's minutes
constexpr auto kMinute = std::chrono::duration<double>(std::chrono::minutes(1));

}  // namespace

void VersionPacing::grew(std::size_t bytes) {
    // Counts at least 1, because due() and unwritten() read zero as no new results.
    added_ += std::max<std::size_t>(bytes, 1);
}

VersionPacing::Clock::time_point VersionPacing::due() const {
    if (added_ == 0) {
        return Clock::time_point::max();
    }
    const std::size_t size = last_size_ + added_;
    // After a 1,000-byte version, 500 more bytes give 3,000 >= 3,000: due at once.
    if (last_size_ == 0 || 2 * size >= 3 * last_size_) {
        return Clock::time_point::min();
    }
    // written + size <= size * (kBudget + minutes since the start)
    const double minutes =
        static_cast<double>(written_ + size) / static_cast<double>(size) - kBudget;
    // With 9,000 written and size 1,000, minutes is 10 - 4 = 6; a negative value becomes the start
    // itself.
    const auto budget_allows =
        start_ + std::chrono::duration_cast<Clock::duration>(kMinute * std::max(minutes, 0.0));
    return std::max(last_ + kInterval, budget_allows);
}

void VersionPacing::wrote(std::size_t size, Clock::time_point now) {
    written_ += size;
    last_size_ = size;
    last_ = now;
    added_ = 0;
}

}  // namespace harness::detail
