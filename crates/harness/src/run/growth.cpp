#include "run/growth.hpp"

#include <algorithm>

namespace harness::detail {

std::optional<GrowthRule::Clock::time_point> GrowthRule::slow_tests_due(const View& pool) {
    if (!may_grow(pool) || pool.running < pool.working) {
        return std::nullopt;
    }
    return pool.youngest + kSlowTest;
}

std::size_t GrowthRule::to_start(const View& pool, Clock::time_point now) {
    if (!may_grow(pool)) {
        return 0;
    }
    if (const auto due = slow_tests_due(pool); due && now >= *due) {
        return std::min({pool.working, pool.left, pool.cap - pool.working});
    }
    if (!all_running_) {
        all_running_ = true;
        grow_from_ = now;
        waited_ = {};
        return 0;
    }
    const auto since = now - grow_from_;
    if (since < kGrowEvery || 4 * waited_ < 3 * since) {
        return 0;
    }
    // How long a test takes: the average of those finished, or before any
    // has, as long as the oldest running one has run.
    Clock::duration per_test{};
    if (finished_ != 0) {
        per_test = finished_time_ / static_cast<Clock::rep>(finished_);
    } else if (pool.running != 0) {
        per_test = now - pool.oldest;
    }
    const auto work = per_test * static_cast<Clock::rep>(pool.left);
    if (work < kGrowEvery * static_cast<Clock::rep>(pool.working)) {
        return 0;
    }
    // As many more as the work left keeps busy for kGrowEvery each, at most
    // as many as already run: the pool at most doubles at each step, so that
    // many short tests reach every processor in a few steps.
    const auto busy = static_cast<std::size_t>(work / kGrowEvery);
    return std::min({std::max<std::size_t>(busy - pool.working, 1), pool.working,
                     pool.cap - pool.working, pool.left});
}

}  // namespace harness::detail
