#include "plan.hpp"

#include <algorithm>
#include <string_view>

#include "shuffle.hpp"

namespace harness::detail {

Plan plan_tests(std::span<const TestDescriptor* const> table, const Options& options,
                std::optional<std::uint64_t> shuffle_seed) {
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
    // Tables are usually written in name order already; checking costs one
    // comparison per test, sorting about log2(count) of them.
    const auto by_name = [](const PlannedTest& a, const PlannedTest& b) {
        return a.test->name < b.test->name;
    };
    if (std::is_sorted(plan.tests.begin(), plan.tests.end(), by_name)) {
        if (shuffle_seed) {
            shuffle(std::span(plan.tests), *shuffle_seed);
        }
        return plan;
    }
    // By name; tests of the same name keep their table order. (A plain sort
    // with the table position as tie-breaker: stable_sort's buffer is
    // deprecated in the standard library this builds against.)
    std::vector<std::size_t> order(plan.tests.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int order_of_names = plan.tests[a].test->name.compare(plan.tests[b].test->name);
        return order_of_names != 0 ? order_of_names < 0 : a < b;
    });
    std::vector<PlannedTest> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.push_back(plan.tests[i]);
    }
    plan.tests = std::move(sorted);
    if (shuffle_seed) {
        shuffle(std::span(plan.tests), *shuffle_seed);
    }
    return plan;
}

}  // namespace harness::detail
