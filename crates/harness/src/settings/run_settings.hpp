#pragma once

// How a run runs its tests: plain data that the command line fills and
// the reporter, its executors and their pools read.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "settings/time_limits.hpp"

namespace harness::detail {

class ChunkSource;
class TestWatch;

struct RunSettings {
    std::size_t threads = 1;
    // Whether `threads` was given (--test-threads, the variable): then no
    // more tests than that run at once. Else it is the processors, and the
    // pool may pass it by one worker for each test that waits (sleeps,
    // blocks on input or output) rather than computes, up to
    // most_running().
    bool exact_threads = true;
    // The processors this process may run on: where there are fewer than
    // busy threads, no thread spins waiting for another.
    std::size_t processors = 1;
    bool capture = true;
    // Whether what passing tests wrote is shown (--show-output); when not,
    // it is dropped as soon as the test has passed.
    bool keep_passing_output = false;
    // Standard output carries a report a machine reads (json, junit): what
    // threads without a sink write to it goes to standard error instead.
    bool spare_standard_output = false;
    // Without capture, write tests' standard output out at each line's end:
    // it is a terminal.
    bool line_buffered_output = false;
    // False when tests are not to be run at all (--bench without --test):
    // each is reported as ignored.
    bool run_tests = true;
    // Stop starting tests after the first failure.
    bool fail_fast = false;
    // With --ensure-time: a test that runs past its critical time fails.
    std::optional<TimeLimits> enforced_limits;
    // Run each test in an executor process of its own.
    bool isolate = false;
    // Each suite's tests run one after another in an executor of their
    // own, up to `threads` executors at once; a suite named in
    // `parallel_suites` (or marked in code) runs on `threads` workers of its
    // executor.
    bool group_by_suite = false;
    std::vector<std::string> parallel_suites;
    // Even a suite marked safe runs one test at a time in its executor: a
    // front-end program's own listeners hear one test at a time, as they
    // would under GoogleTest.
    bool one_test_at_a_time = false;
    // Run again alone each test that was running when its executor died
    // beside others, to tell which one ended it.
    bool find_culprits = true;
    std::chrono::milliseconds long_running_notice = std::chrono::seconds(60);
    // With one thread, hand each test to its worker only once the main
    // thread has reported its start. An executor's workers say so
    // themselves (TestWatch), and the pool need not.
    bool hand_off_each_start = true;
    // Where captured output is kept; nullptr: the pool's own memory.
    ChunkSource* chunks = nullptr;
    // With a watch, the workers tell it everything and the observer hears
    // only whether to stop and the failures outside every test: the main
    // thread then only grows the pool and waits for the workers to end.
    TestWatch* watch = nullptr;
};

// How many workers past the thread count tests that wait may take at most.
inline constexpr std::size_t kMostWaitingWorkers = 128;

// The most tests a run of these settings may run at once.
[[nodiscard]] inline std::size_t most_running(const RunSettings& settings) {
    return settings.exact_threads ? settings.threads : settings.threads + kMostWaitingWorkers;
}

}  // namespace harness::detail
