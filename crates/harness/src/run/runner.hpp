#pragma once

// The run loop: a pool of worker threads takes the tests in start order; the
// calling (main) thread receives every start and result and is the only one
// that reports them. The pool starts with one worker and grows, up to the
// thread count, while tests are left to start, so a run of short tests never
// pays for threads it does not need; where the count was not given, past it
// while tests wait rather than compute. With one thread, each test waits
// until the main thread has reported its start.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <harness/descriptor.hpp>

#include "execute/result.hpp"
#include "plan/plan.hpp"
#include "settings/run_settings.hpp"
#include "settings/time_limits.hpp"

namespace harness::detail {

class ChunkSource;

// Hears, on a worker's own thread, what its test does: that it starts (just
// before it runs) and how it ended (once its result is final). For an
// executor, which must tell the reporter even if it dies right after.
class TestWatch {
public:
    TestWatch() = default;
    TestWatch(const TestWatch&) = delete;
    TestWatch& operator=(const TestWatch&) = delete;
    virtual ~TestWatch() = default;

    // `index` is the test's position in the tests run_tests was given.
    virtual void started(std::size_t index) = 0;
    virtual void finished(std::size_t index, const TestResult& result) = 0;
    // Read by each worker before it takes a test: true starts no more.
    [[nodiscard]] virtual bool stop_requested() const = 0;
    // Where the watch, not the pool, chooses which test runs next (an
    // executor that claims its tests as it goes, on its one worker): the
    // next test's index, or any index past the tests when none is left.
    // nullopt: the tests in their order.
    [[nodiscard]] virtual std::optional<std::size_t> next_test() { return std::nullopt; }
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
    // A check failed on a thread that runs no test while no test ran, so no
    // test failed with it: the run must fail all the same. Called after the
    // last result, once per such failure, with a message that says so.
    virtual void failed_outside_tests(const std::string& failure) = 0;
    // Called before the loop sleeps waiting for news, at least every
    // millisecond while it is busy, and with one thread after each start,
    // so what was reported so far is out before the test runs.
    virtual void flush() = 0;
    // Checked after each result: true stops starting new tests.
    [[nodiscard]] virtual bool stop_requested() = 0;
};

// Runs `tests` in their order, at most `settings.threads` at a time, each on a
// worker thread named after the test while it runs: on the calling thread
// itself only where `settings.watch` hears the tests and the pool never
// holds more than one worker, whose thread-local objects then end with the
// calling thread, not before this returns. Returns when every test that was
// started has been reported, and every failure outside the tests with it. In
// process, what the tests write goes through the routed streams
// (capture.hpp): the caller keeps a CaptureScope alive around the call.
void run_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
               RunObserver& observer);

}  // namespace harness::detail
