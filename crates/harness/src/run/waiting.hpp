#pragma once

// Whether a worker's test waits (sleeps, blocks on input or output, waits
// for another process) rather than computes: told by the processor time its
// thread used against the time that passed, over a window of a millisecond
// at least, and by the thread not being runnable when that says it waits
// (a thread that got little time because the processors were busy with
// other work computes all the same). A test that waits holds a thread but no
// processor, so the pool may run another beside it without slowing anything
// down.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

namespace harness::detail {

class WaitWatch {
public:
    using Clock = std::chrono::steady_clock;

    // A test that ran this long at least, and used less than a quarter of
    // the time since the last look on a processor, waits. (Shorter, and a
    // thread that just started or was held up a moment would pass for one
    // that waits.)
    static constexpr auto kWindow = std::chrono::milliseconds(1);

    // The worker thread's processor clock, read first at `now`.
    WaitWatch(clockid_t clock, Clock::time_point now);

    // Looks at the worker again: its test started at `since` (in the clock's
    // nanoseconds; 0: it runs none), on the thread `tid` (0: not known yet).
    // Returns whether its tests wait, as far as the looks so far tell.
    bool look(std::int64_t since, pid_t tid, Clock::time_point now);
    // When a look could tell more.
    [[nodiscard]] std::optional<Clock::time_point> next_look(std::int64_t since) const;

private:
    clockid_t clock_;
    // When the last measuring look was, and the thread's time then.
    bool measured_ = false;
    Clock::time_point at_{};
    std::int64_t cpu_ns_ = 0;
    // Whether the test measured last waited.
    bool waiting_ = false;
};

}  // namespace harness::detail
