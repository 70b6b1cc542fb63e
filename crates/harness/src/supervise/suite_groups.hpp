#pragma once

// How a supervised run cuts its tests into executors' work: all in one, one
// each with isolation, or whole suites for the front end, whose suites
// assume one test at a time in their process. There, executors claim such
// suites one at a time as they go (suite_board.hpp) and run each one's
// tests one after another on one thread, as GoogleTest runs them, several
// executors at once; a suite marked safe runs alone on several threads, and
// so do the tests a dead executor left unstarted, in jobs cut as for any
// run.

#include <cstddef>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "plan/plan.hpp"
#include "run/runner.hpp"
#include "supervise/suite_board.hpp"

namespace harness::detail {

// How many tests at the front of `pending` (positions in `plan`) the next
// executor takes.
[[nodiscard]] std::size_t next_job_size(const std::deque<std::size_t>& pending,
                                        std::span<const PlannedTest> plan,
                                        const RunSettings& settings);

// A front-end plan cut for executors that claim their suites as they go:
// each stretch of one suite's tests that run one at a time, in start order,
// for the board; the tests of the suites that run on several threads, in
// start order, for jobs of their own.
struct SuiteSplit {
    std::vector<SuiteSpan> claimed;
    std::deque<std::size_t> alone;
};
[[nodiscard]] SuiteSplit split_suites(std::span<const PlannedTest> plan,
                                      const RunSettings& settings);

// The worker threads of an executor of one suite's tests, `first` among
// them: `settings.threads` for a suite marked safe, else one.
[[nodiscard]] std::size_t suite_job_threads(const PlannedTest& first, const RunSettings& settings);

// Whether `suite` was marked safe in code (run_suite_in_parallel).
[[nodiscard]] bool marked_parallel(std::string_view suite);

}  // namespace harness::detail
