#pragma once

// The pool's workers: what each worker thread and the main thread share, and
// the loop a worker runs, test after test in start order, until none is
// left, the run stops, or the pool runs more workers than it may. The main
// thread's side (starting workers, reporting, growing) is runner.cpp's.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>

#include "execute/result.hpp"
#include "plan/plan.hpp"
#include "run/handoff.hpp"
#include "run/waiter.hpp"
#include "run/waiting.hpp"
#include "run/worker_queue.hpp"

namespace harness::detail {

class ChunkSource;
class ThreadSink;
struct RunSettings;

// What every worker and the main thread share.
struct PoolShared {
    explicit PoolShared(std::size_t threads) : allowed(threads) {}

    std::atomic<std::size_t> next{0};     // the next test to claim
    Handoff handoff;                      // with one thread
    std::atomic<std::size_t> started{0};  // workers that run
    std::atomic<std::size_t> ended{0};    // in a watched run: workers done
    // Workers that take tests, and how many may: the thread count, and one
    // more for each whose test waits, up to the bound. A worker about to
    // take a test while more work than may stops instead.
    std::atomic<std::size_t> working{0};
    std::atomic<std::size_t> allowed;
    std::atomic<bool> stop{false};
    Waiter waiter;  // where the main thread waits for news
};

// One worker thread, and what it shares with the main thread alone.
struct Worker {
    explicit Worker(Waiter& main) : queue(waiter, main) {}

    // Where the worker waits: with one thread for its next test, else for
    // room in its queue.
    Waiter waiter;
    WorkerQueue queue;
    // In a watched run, what the main thread reads instead of the queue:
    // since when the current test runs (0: none), and the tests finished
    // and the time they took together. Written by the worker only.
    alignas(64) std::atomic<std::int64_t> running_since{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<std::int64_t> finished_ns{0};
    // It stopped taking tests while others still may.
    std::atomic<bool> retired{false};
    // The kernel's id of its thread, once it runs.
    std::atomic<pid_t> tid{0};
    // The main thread's own: whether its test waits rather than computes.
    std::optional<WaitWatch> wait_watch;
    bool waiting = false;
    // Last, so it is joined before the rest goes.
    std::jthread thread;
};

// What a worker's thread runs.
class WorkerLoop {
public:
    // `gated`: with one thread, each test waits to be let go (Handoff).
    WorkerLoop(std::span<const PlannedTest> tests, const RunSettings& settings, ChunkSource& chunks,
               bool gated, PoolShared& shared)
        : tests_(tests), settings_(settings), chunks_(chunks), gated_(gated), shared_(shared) {}

    void run(Worker& self);

private:
    void work_released(Worker& self, ThreadSink& sink);
    void work_claimed(Worker& self, ThreadSink& sink);
    void work_watched(Worker& self, ThreadSink& sink);
    [[nodiscard]] std::size_t claim(Worker& self);
    [[nodiscard]] bool retire(Worker& self);
    [[nodiscard]] TestResult run_one(Worker& self, std::size_t index, ThreadSink& sink);

    const std::span<const PlannedTest> tests_;
    const RunSettings& settings_;
    ChunkSource& chunks_;
    const bool gated_;
    PoolShared& shared_;
};

}  // namespace harness::detail
