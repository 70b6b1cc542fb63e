#pragma once

// When the pool starts one more worker, or several: the rules, apart from
// the threads they start (runner.cpp) and the tests that wait (waiting.hpp).
//
// While tests are left to start and the main thread has seen every worker
// it started run, the pool grows in two ways. Once every worker's test has
// run kSlowTest, a test waits to start while a thread could run it: the pool
// doubles, up to its cap. (Any shorter, and a worker the system held up for
// a moment would pass for one with a slow test.) And while short tests keep
// every worker busy, it grows at most every kGrowEvery, about twice what
// starting a thread costs, by as many workers as the tests left would keep
// busy that long, at most doubling: only while the main thread spent three
// quarters of the time or more waiting for news, so that the workers, not
// the main thread, are what holds the run up, and only while the tests left
// would keep each worker busy for that long at least, going by the tests so
// far. Only the first way sets the main thread a deadline; the second is
// looked at as news comes.

#include <chrono>
#include <cstddef>
#include <optional>

namespace harness::detail {

class GrowthRule {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto kSlowTest = std::chrono::milliseconds(1);
    static constexpr auto kGrowEvery = std::chrono::microseconds(200);

    // What the rules read of the pool, at one moment.
    struct View {
        std::size_t working = 0;   // workers that take tests
        std::size_t cap = 0;       // how many may
        bool all_started = false;  // every worker started runs
        std::size_t left = 0;      // tests not yet taken
        bool stopping = false;
        // The tests the main thread knows to run: how many, and since when
        // the youngest and the oldest of them run.
        std::size_t running = 0;
        Clock::time_point youngest{};
        Clock::time_point oldest{};
    };

    [[nodiscard]] static bool may_grow(const View& pool) {
        return pool.working < pool.cap && pool.all_started && pool.left != 0 && !pool.stopping;
    }
    // When slow tests make the pool grow: once every worker's test has run
    // kSlowTest; none while a worker runs no test.
    [[nodiscard]] static std::optional<Clock::time_point> slow_tests_due(const View& pool);
    // How many workers to start at `now`.
    [[nodiscard]] std::size_t to_start(const View& pool, Clock::time_point now);

    // One more worker started: the main thread has not yet seen it run.
    void worker_started() { all_running_ = false; }
    // The main thread waited `waited` for news.
    void waited(Clock::duration waited) {
        if (all_running_) {
            waited_ += waited;
        }
    }
    // A test finished, after `took`; or, where the main thread reads the
    // workers' own counts, every test finished so far.
    void finished(Clock::duration took) {
        ++finished_;
        finished_time_ += took;
    }
    void finished_so_far(std::size_t count, Clock::duration took) {
        finished_ = count;
        finished_time_ = took;
    }

private:
    // Since grow_from_, the main thread has known every worker to run, and
    // spent waited_ waiting for news.
    bool all_running_ = false;
    Clock::time_point grow_from_{};
    Clock::duration waited_{};
    // Tests finished, and the time they took together.
    std::size_t finished_ = 0;
    Clock::duration finished_time_{};
};

}  // namespace harness::detail
