#include "run/waiting.hpp"

#include <algorithm>

namespace harness::detail {
namespace {

std::optional<std::int64_t> cpu_time_ns(clockid_t clock) {
    timespec time{};
    if (::clock_gettime(clock, &time) != 0) {
        return std::nullopt;  // the thread has just ended
    }
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

WaitWatch::WaitWatch(clockid_t clock, Clock::time_point now) : clock_(clock) {
    if (const auto cpu = cpu_time_ns(clock_)) {
        measured_ = true;
        at_ = now;
        cpu_ns_ = *cpu;
    }
}

bool WaitWatch::look(std::int64_t since, Clock::time_point now) {
    // Between tests, and until a test has run a window, the worker's last
    // verdict stands: its next test most likely does as the last one did.
    if (since == 0) {
        return waiting_;
    }
    const auto started = Clock::time_point(std::chrono::nanoseconds(since));
    // Measured from the last look, or from the test's start where that is
    // later: what the thread used since a look before the test started is
    // more than the test used, so a test that waits by that measure waits.
    const auto from = measured_ ? std::max(started, at_) : started;
    if (now - from < kWindow) {
        return waiting_;
    }
    const auto cpu = cpu_time_ns(clock_);
    if (!cpu) {
        return waiting_;
    }
    if (measured_ && at_ >= started - kWindow) {
        const auto used = std::chrono::nanoseconds(*cpu - cpu_ns_);
        waiting_ = 4 * used < now - from;
    }
    // Else no look near the test's start: the next one measures.
    measured_ = true;
    at_ = now;
    cpu_ns_ = *cpu;
    return waiting_;
}

std::optional<WaitWatch::Clock::time_point> WaitWatch::next_look(std::int64_t since) const {
    if (since == 0) {
        return std::nullopt;
    }
    const auto started = Clock::time_point(std::chrono::nanoseconds(since));
    return (measured_ ? std::max(started, at_) : started) + kWindow;
}

}  // namespace harness::detail
