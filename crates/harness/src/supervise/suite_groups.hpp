#pragma once

// How a supervised run cuts its tests into executors' jobs: all in one,
// one each with isolation, or whole suites for the front end, whose suites
// assume one test at a time in their process: a job runs its suites one
// after another on one thread, as GoogleTest runs them, and several jobs run
// at once.

#include <cstddef>
#include <deque>
#include <span>
#include <string_view>

#include "plan/plan.hpp"
#include "run/runner.hpp"

namespace harness::detail {

// How many tests at the front of `pending` (positions in `plan`) the next
// executor takes.
[[nodiscard]] std::size_t next_job_size(const std::deque<std::size_t>& pending,
                                        std::span<const PlannedTest> plan,
                                        const RunSettings& settings);

// The worker threads of an executor of one suite's tests, `first` among
// them: `settings.threads` for a suite marked safe, else one.
[[nodiscard]] std::size_t suite_job_threads(const PlannedTest& first, const RunSettings& settings);

// Whether `suite` was marked safe in code (run_suite_in_parallel).
[[nodiscard]] bool marked_parallel(std::string_view suite);

}  // namespace harness::detail
