#pragma once

// The queue from one worker thread to the main thread: the worker's test
// starts and results, in order. Each worker has its own, so workers never
// contend with each other to report, and it is bounded, so a worker that runs
// ahead of the main thread (a slow terminal, say) waits instead of piling
// results up in memory.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "execute/result.hpp"
#include "run/waiter.hpp"

namespace harness::detail {

struct RunEvent {
    enum class Kind : std::uint8_t { Started, Finished, WorkerDone };
    Kind kind = Kind::WorkerDone;
    std::size_t index = 0;                       // of the test in the run's start order
    std::chrono::steady_clock::time_point at{};  // Started: when
    TestResult result{};                         // Finished
};

class WorkerQueue {
public:
    // Events the queue holds at most.
    static constexpr std::size_t kCapacity = 64;
    // Test output the queued results may hold at most, beyond their first.
    static constexpr std::size_t kOutputBytes = std::size_t{1} << 20;

    // `producer` is the worker's own waiter, where it waits for room;
    // `consumer` the main thread's, woken by every push.
    WorkerQueue(Waiter& producer, Waiter& consumer) : producer_(producer), consumer_(consumer) {}

    // The worker's side: appends the events, together, waiting while the
    // queue is full; a start it waited to append is dated when it is.
    // REQUIRES: called from one thread only.
    void push(RunEvent event);
    void push(RunEvent first, RunEvent second);

    // The main thread's side: whether events wait, and moving them all to
    // the end of `out`. REQUIRES: called from one thread only.
    [[nodiscard]] bool has_events() const {
        return tail_.load(std::memory_order_acquire) != head_.load(std::memory_order_relaxed);
    }
    void take(std::vector<RunEvent>& out);

private:
    [[nodiscard]] bool has_room(std::size_t events, std::size_t bytes) const;
    void append(RunEvent event);

    Waiter& producer_;
    Waiter& consumer_;
    std::array<RunEvent, kCapacity> slots_;
    // Written by the worker only. The events in slots [head_, tail_) are the
    // worker's to write no more and the main thread's to take.
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::size_t pushed_bytes_ = 0;
    // Written by the main thread only.
    alignas(64) std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> taken_bytes_{0};
};

}  // namespace harness::detail
