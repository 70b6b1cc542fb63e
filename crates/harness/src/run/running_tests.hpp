#pragma once

// The tests the pool's main thread knows to run, since when, and the notice
// it gives once of each that runs long.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace harness::detail {

class RunningTests {
public:
    using Clock = std::chrono::steady_clock;

    struct Running {
        std::size_t index;  // of the test in the run's start order
        Clock::time_point since;
        bool noticed;
    };

    // Tests that run `notice_after` get their notice.
    explicit RunningTests(Clock::duration notice_after) : notice_after_(notice_after) {}

    // `noticed`: the test gets no notice (one the main thread cannot name).
    void started(std::size_t index, Clock::time_point since, bool noticed = false) {
        running_.push_back({index, since, noticed});
    }
    void finished(std::size_t index) {
        std::erase_if(running_, [&](const Running& r) { return r.index == index; });
    }
    void clear() { running_.clear(); }

    // Calls `notice(index)` once for each test that has run long by `now`.
    template <class Notice>
    void notice_long(Clock::time_point now, Notice notice) {
        for (Running& r : running_) {
            if (!r.noticed && now - r.since >= notice_after_) {
                r.noticed = true;
                notice(r.index);
            }
        }
    }
    // When the next notice is due, if one is.
    [[nodiscard]] std::optional<Clock::time_point> next_notice() const {
        std::optional<Clock::time_point> earliest;
        for (const Running& r : running_) {
            if (!r.noticed) {
                const auto due = r.since + notice_after_;
                earliest = earliest ? std::min(*earliest, due) : due;
            }
        }
        return earliest;
    }

    [[nodiscard]] std::span<const Running> all() const { return running_; }

private:
    Clock::duration notice_after_;
    std::vector<Running> running_;
};

// When what the main thread reported so far reaches the output: whenever it
// sleeps, and at least every kEvery while it is busy.
class FlushClock {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto kEvery = std::chrono::milliseconds(1);

    void flushed(Clock::time_point now) { last_ = now; }
    [[nodiscard]] bool due(Clock::time_point now) const { return now - last_ >= kEvery; }

private:
    Clock::time_point last_{};
};

}  // namespace harness::detail
