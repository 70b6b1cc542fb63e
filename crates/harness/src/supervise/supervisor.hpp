#pragma once

// The reporter's side of a run. The process the user started never runs a
// test: it forks executors (executor.hpp) and hears from each, through its
// channel, what its tests do. When an executor ends before it has finished
// (a signal, SIGKILL, exit at any moment, a check that cannot unwind), the
// tests it was running fail with how it ended and what they had written,
// and a new executor takes the tests not yet started, so the run goes on.
// When several tests were running at once, each of them runs again alone,
// to tell which one ended the process. The reporter holds the clock: it
// gives the long-running notices and kills an executor whose test ran past
// its critical time.

#include <cstdint>
#include <optional>
#include <span>

#include "plan/plan.hpp"
#include "run/runner.hpp"

namespace harness::detail {

// Runs `tests` as run_tests does (every event to `observer`) in executor
// processes: one for every test, or one per test with `settings.isolate`.
// What fails the run outside every test (a check that failed while no test
// ran, an executor that died while none of its tests ran or after they had
// ended) goes to the observer's failed_outside_tests. `shuffle_seed` is the
// seed the plan was made with, for an executor that makes it again.
void supervise_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
                     std::optional<std::uint64_t> shuffle_seed, RunObserver& observer);

}  // namespace harness::detail
