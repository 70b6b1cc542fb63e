#pragma once

// The run loop: a fixed pool of worker threads takes the tests in start
// order; the calling (main) thread receives every start and result and is the
// only one that reports them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include <harness/descriptor.hpp>

#include "plan.hpp"
#include "result.hpp"
#include "time_limits.hpp"

namespace harness::detail {

struct RunSettings {
    std::size_t threads = 1;
    bool capture = true;
    // False when tests are not to be run at all (--bench without --test):
    // each is reported as ignored.
    bool run_tests = true;
    // Stop starting tests after the first failure.
    bool fail_fast = false;
    // With --ensure-time: a test that runs past its critical time fails.
    std::optional<TimeLimits> enforced_limits;
    // Run each test in a child process of its own.
    bool isolate = false;
    std::chrono::milliseconds long_running_notice = std::chrono::seconds(60);
};

// Receives the run's events on the main thread.
class RunObserver {
public:
    RunObserver() = default;
    RunObserver(const RunObserver&) = delete;
    RunObserver& operator=(const RunObserver&) = delete;
    virtual ~RunObserver() = default;

    virtual void test_started(const PlannedTest& test) = 0;
    virtual void test_running_long(const PlannedTest& test) = 0;
    virtual void test_finished(const PlannedTest& test, TestResult result) = 0;
    // Called before the loop waits, and with one thread after each start, so
    // what was reported so far is out before the test runs.
    virtual void flush() = 0;
    // Checked after each result: true stops starting new tests.
    [[nodiscard]] virtual bool stop_requested() = 0;
};

// Runs `tests` in their order, at most `settings.threads` at a time, each on a
// worker thread named after the test while it runs. Returns when every test
// that was started has been reported.
void run_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
               RunObserver& observer);

}  // namespace harness::detail
