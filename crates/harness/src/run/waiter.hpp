#pragma once

// How one thread of the run waits for another to make something true: a
// short spin where a processor is free to spin on, a few yields of the
// processor where there is only one, then sleep on a condition variable
// until woken or a deadline.
//
// A handoff to a sleeping thread costs a wake-up through the kernel (tens of
// microseconds on a virtual machine), and trivial tests hand off far more
// often than that, so a spin pays wherever the thread waited for runs on
// another processor. Where it may not (fewer processors than busy threads, or
// another program holding the other processor), a spinner would hold the
// very processor the other thread needs: spinning is then off, or stops once
// most spins have failed; a spin now and then finds out whether they would
// succeed again. On a single processor a yield hands it to the other thread at
// once, cheaper than sleeping; with several, a yield could only hand it to
// another program, so there it is not tried.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace harness::detail {

class Waiter {
public:
    using Clock = std::chrono::steady_clock;

    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // How waits may pass the time before they sleep: `spin` where there are
    // processors enough for every busy thread, `yield` where there is only
    // one. Call from the waiting thread, or before it starts.
    void configure(bool spin, bool yield) {
        spin_allowed_ = spin;
        yield_allowed_ = yield;
    }

    // Waits until `ready()` is true or `deadline` has passed; returns
    // `ready()`. `before_sleep()` runs once, before the thread would sleep.
    // `ready` must read only what other threads change atomically, and they
    // call wake() after each change that can make it true.
    //
    // REQUIRES: one thread at a time waits on a Waiter.
    template <class Ready, class BeforeSleep>
    bool wait(Ready ready, std::optional<Clock::time_point> deadline, BeforeSleep before_sleep);

    template <class Ready>
    bool wait(Ready ready) {
        return wait(ready, std::nullopt, [] {});
    }

    // Wakes the waiting thread if it sleeps. Any thread may call it, after
    // the change that makes the waiter's `ready()` true.
    void wake() {
        // Pairs with the fence in sleep(): either this sees the waiter
        // asleep, or the waiter, checking once more, sees the change.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_relaxed)) {
            const std::lock_guard lock(mutex_);
            woken_.notify_one();
        }
    }

private:
    // About what a wake-up through the kernel costs on a busy virtual
    // machine: spinning longer does not pay.
    static constexpr auto kSpin = std::chrono::microseconds(100);
    // The share of recent spins that succeeded, in 1/kScale: each spin moves
    // it an eighth of the way to all or nothing. Waits spin while at least
    // half succeed. Otherwise every kProbeEvery-th wait spins briefly, and
    // if that succeeds, waits trust spinning again: a few slow handoffs (a
    // run's first ones, say) must not leave a run asleep for good.
    static constexpr unsigned kScale = 1024;
    static constexpr unsigned kProbeEvery = 16;
    static constexpr auto kProbeSpin = std::chrono::microseconds(10);
    static constexpr int kYields = 8;

    template <class Ready>
    bool spin(Ready& ready);
    template <class Ready>
    bool sleep(Ready& ready, std::optional<Clock::time_point> deadline);

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    // The waiting thread's own, below.
    bool spin_allowed_ = false;
    bool yield_allowed_ = false;
    unsigned spin_success_ = kScale;
    unsigned waits_ = 0;

    std::atomic<bool> sleeping_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
};

template <class Ready, class BeforeSleep>
bool Waiter::wait(Ready ready, std::optional<Clock::time_point> deadline,
                  BeforeSleep before_sleep) {
    if (ready() || spin(ready)) {
        return true;
    }
    for (int i = 0; yield_allowed_ && i < kYields; ++i) {
        std::this_thread::yield();
        if (ready()) {
            return true;
        }
    }
    before_sleep();
    return sleep(ready, deadline);
}

template <class Ready>
bool Waiter::spin(Ready& ready) {
    if (!spin_allowed_) {
        return false;
    }
    const bool probe = 2 * spin_success_ < kScale;
    if (probe && ++waits_ % kProbeEvery != 0) {
        return false;
    }
    const auto until = Clock::now() + (probe ? kProbeSpin : kSpin);
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            spin_success_ = probe ? kScale : spin_success_ + (kScale - spin_success_) / 8;
            return true;
        }
        relax();
        if (i % 16 == 0 && Clock::now() >= until) {
            spin_success_ -= spin_success_ / 8;
            return false;
        }
    }
}

template <class Ready>
bool Waiter::sleep(Ready& ready, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool result = true;
    if (deadline) {
        result = woken_.wait_until(lock, *deadline, ready);
    } else {
        woken_.wait(lock, ready);
    }
    sleeping_.store(false, std::memory_order_relaxed);
    return result;
}

}  // namespace harness::detail
