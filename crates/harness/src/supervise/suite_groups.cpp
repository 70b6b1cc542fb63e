#include "supervise/suite_groups.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <harness/front_end.hpp>

#include "plan/suite_order.hpp"

namespace harness::detail {
namespace {

// Filled during static initialisation, read once the run starts.
std::vector<std::string>& marked_suites() {
    static std::vector<std::string> suites;
    return suites;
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
    const std::string_view suite = suite_of_name(plan[pending.front()].test->name);
    std::size_t count = 1;
    while (count < pending.size() && suite_of_name(plan[pending[count]].test->name) == suite) {
        ++count;
    }
    return count;
}

std::size_t suite_job_threads(const PlannedTest& first, const RunSettings& settings) {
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
