#include "plan.hpp"

#include <algorithm>
#include <string_view>

namespace harness::detail {

Plan plan_tests(std::span<const TestDescriptor* const> table, const Options& options) {
    const auto matches = [&](std::string_view name, std::string_view filter) {
        return options.exact ? name == filter : name.find(filter) != std::string_view::npos;
    };
    const auto matches_any = [&](std::string_view name, const std::vector<std::string>& filters) {
        return std::any_of(filters.begin(), filters.end(),
                           [&](const std::string& filter) { return matches(name, filter); });
    };

    Plan plan;
    plan.tests.reserve(table.size());
    for (const TestDescriptor* test : table) {
        if (!options.filters.empty() && !matches_any(test->name, options.filters)) {
            continue;
        }
        if (matches_any(test->name, options.skip)) {
            continue;
        }
        if (options.exclude_should_panic &&
            test->expected_failure.kind != ExpectedFailure::Kind::None) {
            continue;
        }
        if (options.run_ignored == RunIgnored::Only && !test->ignored) {
            continue;
        }
        plan.tests.push_back({test, test->ignored && options.run_ignored == RunIgnored::No});
    }
    plan.filtered_out = table.size() - plan.tests.size();
    std::stable_sort(
        plan.tests.begin(), plan.tests.end(),
        [](const PlannedTest& a, const PlannedTest& b) { return a.test->name < b.test->name; });
    return plan;
}

}  // namespace harness::detail
