#pragma once

// With one thread, how the main thread hands each test to the worker: the
// worker takes test after test in start order, each only once the main
// thread has let it go, which it does once the test's start is reported and
// out, so the start of its result line is on the terminal before it runs.

#include <atomic>
#include <cstddef>

#include "run/waiter.hpp"

namespace harness::detail {

class Handoff {
public:
    // The worker's side: waits on `waiter` until test `index` is let go or
    // `stopped()`; true when it was let go.
    template <class Stopped>
    bool wait_for(std::size_t index, Waiter& waiter, Stopped stopped) {
        waiter.wait([&] { return released_.load(std::memory_order_acquire) > index || stopped(); });
        return released_.load(std::memory_order_acquire) > index;
    }

    // The main thread's side: the next test to let go, and letting it go to
    // the worker that waits on `waiter`.
    [[nodiscard]] std::size_t next() const { return next_; }
    void release(Waiter& waiter) {
        released_.store(++next_, std::memory_order_release);
        waiter.wake();
    }

private:
    std::atomic<std::size_t> released_{0};
    std::size_t next_ = 0;  // the main thread's own
};

}  // namespace harness::detail
