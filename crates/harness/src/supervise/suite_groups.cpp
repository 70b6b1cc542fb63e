#include "supervise/suite_groups.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <harness/front_end.hpp>

#include "plan/suite_order.hpp"

namespace harness::detail {
namespace {

// A job's share of the tests left is what is left over the threads times
// this: with 1, each job takes what one thread would if the rest were cut
// evenly, so jobs shrink as the run ends and no executor idles long, while
// a run of many small suites starts few executors (each costs a fork). More
// jobs per thread balanced no better and cost more starts (2,000 trivial
// tests in 200 suites on 8 threads: 26 ms with 1, 38 ms with 2, 55 ms with 4).
constexpr std::size_t kJobsPerThread = 1;

// Filled during static initialisation, read once the run starts.
std::vector<std::string>& marked_suites() {
    static std::vector<std::string> suites;
    return suites;
}

// How many tests from `pending[from]` on are of its suite.
std::size_t suite_length(const std::deque<std::size_t>& pending, std::size_t from,
                         std::span<const PlannedTest> plan) {
    const std::string_view suite = suite_of_name(plan[pending[from]].test->name);
    std::size_t end = from + 1;
    while (end < pending.size() && suite_of_name(plan[pending[end]].test->name) == suite) {
        ++end;
    }
    return end - from;
}

}  // namespace

std::size_t next_job_size(const std::deque<std::size_t>& pending, std::span<const PlannedTest> plan,
                          const RunSettings& settings) {
    if (settings.isolate) {
        return std::min<std::size_t>(pending.size(), 1);
    }
    if (!settings.group_by_suite || pending.empty()) {
        return pending.size();
    }
    // Whole suites, one after another as GoogleTest runs them in its one
    // process, until the job holds its share of what is left. A suite marked
    // safe runs on several threads, in a job alone.
    const std::size_t share = std::max<std::size_t>(
        1, pending.size() / (std::max<std::size_t>(settings.threads, 1) * kJobsPerThread));
    std::size_t count = 0;
    do {
        const std::size_t suite = suite_length(pending, count, plan);
        const bool parallel = suite_job_threads(plan[pending[count]], settings) > 1;
        if (parallel && count != 0) {
            break;
        }
        count += suite;
        if (parallel) {
            break;
        }
    } while (count < pending.size() && count < share &&
             suite_job_threads(plan[pending[count]], settings) == 1);
    return count;
}

SuiteSplit split_suites(std::span<const PlannedTest> plan, const RunSettings& settings) {
    SuiteSplit split;
    for (std::size_t begin = 0; begin < plan.size();) {
        const std::string_view suite = suite_of_name(plan[begin].test->name);
        std::size_t end = begin + 1;
        while (end < plan.size() && suite_of_name(plan[end].test->name) == suite) {
            ++end;
        }
        if (suite_job_threads(plan[begin], settings) == 1) {
            split.claimed.push_back({.begin = begin, .end = end});
        } else {
            for (std::size_t i = begin; i < end; ++i) {
                split.alone.push_back(i);
            }
        }
        begin = end;
    }
    return split;
}

std::size_t suite_job_threads(const PlannedTest& first, const RunSettings& settings) {
    if (settings.one_test_at_a_time) {
        return 1;
    }
    const std::string_view suite = suite_of_name(first.test->name);
    const bool parallel =
        marked_parallel(suite) ||
        std::ranges::find(settings.parallel_suites, suite) != settings.parallel_suites.end();
    return parallel ? settings.threads : 1;
}

bool marked_parallel(std::string_view suite) {
    return std::ranges::find(marked_suites(), suite) != marked_suites().end();
}

}  // namespace harness::detail

namespace harness {

bool run_suite_in_parallel(std::string_view suite) {
    detail::marked_suites().emplace_back(suite);
    return true;
}

}  // namespace harness
