#include "plan/plan.hpp"

#include <algorithm>
#include <string_view>

#include <harness/check.hpp>

#include "plan/name_matcher.hpp"
#include "plan/shuffle.hpp"
#include "plan/suite_order.hpp"

namespace harness::detail {
namespace {

// The selection's filters, each list built into one matcher.
struct Matchers {
    explicit Matchers(const Selection& selection)
        : filters(selection.filters, selection.exact), skip(selection.skip, selection.exact) {}
    NameMatcher filters;
    NameMatcher skip;
};

bool has_any_tag(const TestDescriptor& test, const std::vector<std::string>& tags) {
    return std::ranges::any_of(test.tags, [&](std::string_view tag) {
        return std::ranges::find(tags, tag) != tags.end();
    });
}

bool selected(const TestDescriptor& test, const Selection& selection, const Matchers& matchers) {
    if (!selection.tags.empty() && !has_any_tag(test, selection.tags)) {
        return false;
    }
    if (has_any_tag(test, selection.skip_tags)) {
        return false;
    }
    if (!selection.filters.empty() && !matchers.filters.matches(test.name)) {
        return false;
    }
    if (matchers.skip.matches(test.name)) {
        return false;
    }
    if (selection.patterns && !selection.patterns->matches(test.name)) {
        return false;
    }
    if (selection.exclude_should_panic &&
        test.expected_failure.kind != ExpectedFailure::Kind::None) {
        return false;
    }
    return selection.run_ignored != RunIgnored::Only || test.ignored;
}

// By name; tests of the same name keep their table order. (A plain sort
// with the table position as tie-breaker: stable_sort's buffer is
// deprecated in the standard library this builds against.)
void sort_by_name(std::vector<PlannedTest>& tests) {
    const auto by_name = [](const PlannedTest& a, const PlannedTest& b) {
        return a.test->name < b.test->name;
    };
    // Tables are usually written in name order already; checking costs one
    // comparison per test, sorting about log2(count) of them.
    if (std::is_sorted(tests.begin(), tests.end(), by_name)) {
        return;
    }
    std::vector<std::size_t> order(tests.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int order_of_names = tests[a].test->name.compare(tests[b].test->name);
        return order_of_names != 0 ? order_of_names < 0 : a < b;
    });
    std::vector<PlannedTest> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.push_back(tests[i]);
    }
    tests = std::move(sorted);
}

std::string quoted(std::string_view name) {
    std::string text;
    harness::append_quoted(text, name);
    return text;
}

}  // namespace

std::expected<void, std::string> validate_table(std::span<const TestDescriptor* const> table) {
    std::vector<std::string_view> names;
    names.reserve(table.size());
    for (const TestDescriptor* test : table) {
        if (test->function == nullptr) {
            return std::unexpected("the test " + quoted(test->name) + " has no test function");
        }
        for (const std::string_view tag : test->tags) {
            if (tag.empty() || tag.find_first_of(" \t\n\r\f\v,;") != std::string_view::npos) {
                return std::unexpected("the test " + quoted(test->name) + " has the tag " +
                                       quoted(tag) +
                                       "; a tag is not empty and holds no blank, comma or "
                                       "semicolon");
            }
        }
        names.push_back(test->name);
    }
    // Tables are usually in name order already, which spares the sort.
    if (!std::ranges::is_sorted(names)) {
        std::ranges::sort(names);
    }
    if (const auto twin = std::ranges::adjacent_find(names); twin != names.end()) {
        return std::unexpected("two tests are named " + quoted(*twin) +
                               "; each test needs a name of its own");
    }
    return {};
}

Plan plan_tests(std::span<const TestDescriptor* const> table, const Selection& selection) {
    Plan plan;
    plan.tests.reserve(table.size());
    const Matchers matchers(selection);
    for (const TestDescriptor* test : table) {
        if (selected(*test, selection, matchers)) {
            plan.tests.push_back({test, test->ignored && selection.run_ignored == RunIgnored::No});
        }
    }
    plan.filtered_out = table.size() - plan.tests.size();
    if (selection.suites_in_table_order) {
        order_as_registered(plan, selection);
        return plan;
    }
    sort_by_name(plan.tests);
    if (selection.shuffle_seed) {
        shuffle(std::span(plan.tests), *selection.shuffle_seed);
    }
    if (const auto& shard = selection.shard) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < plan.tests.size(); ++i) {
            if (i % shard->total == shard->index) {
                plan.tests[kept++] = plan.tests[i];
            }
        }
        plan.filtered_out += plan.tests.size() - kept;
        plan.tests.resize(kept);
    }
    return plan;
}

}  // namespace harness::detail
