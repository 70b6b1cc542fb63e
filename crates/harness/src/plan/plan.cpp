#include "plan/plan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include <harness/check.hpp>

#include "plan/gtest_filter.hpp"
#include "plan/name_matcher.hpp"
#include "plan/shuffle.hpp"
#include "plan/suite_order.hpp"

namespace harness::detail {
namespace {

// The selection's filters, each list built into one matcher.
struct Matchers {
    explicit Matchers(const Selection& selection)
        : filters(selection.filters, selection.exact), skip(selection.skip, selection.exact) {
        if (selection.gtest_filter) {
            patterns.emplace(*selection.gtest_filter);
        }
    }
    NameMatcher filters;
    NameMatcher skip;
    std::optional<GlobFilter> patterns;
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
    if (matchers.patterns && !matchers.patterns->matches(test.name)) {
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

std::string position(const TestDescriptor& test) {
    return std::string(test.source_file) + ":" + std::to_string(test.start_line);
}

std::string quoted(std::string_view name) {
    std::string text;
    append_quoted(text, name);
    return text;
}

// Whether two of `tests` share a name: one pass over an open-addressed
// table, in one allocation, that keeps the high bits of each name's hash
// (its low bits pick the place) beside the test's position, so that a probe
// reads a descriptor only when those are equal. Every process of a run
// asks, for every test the program holds, so it must cost little beside the
// process's own start, where each new page of memory is a fault: entries
// are as narrow as the table's positions allow, two bytes each half for
// fewer than 65,535 tests, else four (no table holds 2^32 tests).
template <class Half>
bool has_twins_in_table(std::span<const TestDescriptor* const> tests) {
    struct Entry {
        Half hash = 0;
        Half position = 0;  // 0: empty
    };
    constexpr int kShift = 64 - std::numeric_limits<Half>::digits;
    const std::size_t mask = std::bit_ceil(2 * tests.size() + 1) - 1;
    std::vector<Entry> table(mask + 1);
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const std::string_view name = tests[i]->name;
        const std::size_t full = std::hash<std::string_view>{}(name);
        const auto hash = static_cast<Half>(static_cast<std::uint64_t>(full) >> kShift);
        std::size_t at = full & mask;
        for (; table[at].position != 0; at = (at + 1) & mask) {
            if (table[at].hash == hash && tests[table[at].position - 1]->name == name) {
                return true;
            }
        }
        table[at] = {.hash = hash, .position = static_cast<Half>(i + 1)};
    }
    return false;
}

bool has_twins(std::span<const TestDescriptor* const> tests) {
    // Tables are usually in name order, where twins stand side by side: one
    // comparison a test tells, and the table (whose memory alone costs
    // more than the comparisons) is needed only for one out of order.
    bool in_order = true;
    for (std::size_t i = 1; i < tests.size() && in_order; ++i) {
        const int order = tests[i - 1]->name.compare(tests[i]->name);
        if (order == 0) {
            return true;
        }
        in_order = order < 0;
    }
    if (in_order) {
        return false;
    }
    if (tests.size() < std::numeric_limits<std::uint16_t>::max()) {
        return has_twins_in_table<std::uint16_t>(tests);
    }
    return has_twins_in_table<std::uint32_t>(tests);
}

}  // namespace

std::expected<void, std::string> check_unique_names(std::span<const TestDescriptor* const> tests,
                                                    TwinNaming naming) {
    // Only a table with twins is sorted, to name the same twin however the
    // table is ordered.
    if (!has_twins(tests)) {
        return {};
    }
    const auto before = [&](std::size_t a, std::size_t b) {
        const int order = tests[a]->name.compare(tests[b]->name);
        return order != 0 ? order < 0 : a < b;
    };
    std::vector<std::size_t> by_name(tests.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) {
        by_name[i] = i;
    }
    std::ranges::sort(by_name, before);
    const auto twin = std::ranges::adjacent_find(
        by_name, [&](std::size_t a, std::size_t b) { return tests[a]->name == tests[b]->name; });
    if (twin == by_name.end()) {
        return {};
    }
    const TestDescriptor& first = *tests[*twin];
    if (naming == TwinNaming::ByName) {
        return std::unexpected("two tests are named " + quoted(first.name) +
                               "; each test needs a name of its own");
    }
    return std::unexpected("two tests are named " + std::string(first.name) + " (" +
                           position(first) + " and " + position(*tests[*(twin + 1)]) + ")");
}

std::expected<void, std::string> validate_table(std::span<const TestDescriptor* const> table,
                                                NameCheck names) {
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
    }
    if (names == NameCheck::Done) {
        return {};
    }
    return check_unique_names(table, TwinNaming::ByName);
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
