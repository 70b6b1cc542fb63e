/*
 * Puts a plan's tests in registration order, suite by suite, then narrows them to a shard and
 * shuffles them. A suite is not stored anywhere: each step reads it from the test's name. Grouping
 * must come first, since the later steps rely on each suite being one unbroken stretch.
 */
#include "plan/suite_order.hpp"

#include <unordered_map>

#include "plan/shuffle.hpp"

namespace harness::detail {
namespace {

// The stretches of `tests` that hold one suite each, as [begin, end).
std::vector<std::span<PlannedTest>> suite_stretches(std::vector<PlannedTest>& tests) {
    std::vector<std::span<PlannedTest>> stretches;
    std::size_t begin = 0;
    // Runs one past the last test to close the final stretch; an empty plan yields none.
    for (std::size_t i = 1; i <= tests.size(); ++i) {
        if (i == tests.size() ||
            suite_of_name(tests[i].test->name) != suite_of_name(tests[begin].test->name)) {
            stretches.emplace_back(tests.data() + begin, i - begin);
            begin = i;
        }
    }
    return stretches;
}

}  // namespace

void order_as_registered(Plan& plan, const Selection& selection) {
    group_by_suite(plan.tests);
    // Sharding before shuffling keeps each shard's set of tests the same whatever the seed.
    if (selection.shard) {
        plan.filtered_out += keep_shard_of_runnable(plan.tests, *selection.shard);
    }
    if (selection.shuffle_seed) {
        shuffle_suites(plan.tests, *selection.shuffle_seed);
    }
}

std::string_view suite_of_name(std::string_view name) {
    // The dot is tried first, so "a::b.c" belongs to "a::b".
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        return name.substr(0, dot);
    }
    if (const std::size_t colons = name.rfind("::"); colons != std::string_view::npos) {
        return name.substr(0, colons);
    }
    return name;
}

void group_by_suite(std::vector<PlannedTest>& tests) {
    std::unordered_map<std::string_view, std::size_t> rank;
    std::vector<std::vector<PlannedTest>> suites;
    for (const PlannedTest& planned : tests) {
        // The candidate rank is stored only for a new suite, so ranks follow first appearance.
        const auto [at, added] = rank.try_emplace(suite_of_name(planned.test->name), suites.size());
        if (added) {
            suites.emplace_back();
        }
        suites[at->second].push_back(planned);
    }
    // One test per suite means the order already stands.
    if (suites.size() == tests.size()) {
        return;
    }
    tests.clear();
    for (const auto& suite : suites) {
        tests.insert(tests.end(), suite.begin(), suite.end());
    }
}

std::size_t keep_shard_of_runnable(std::vector<PlannedTest>& tests, const Shard& shard) {
    std::size_t counted = 0;
    std::size_t kept = 0;
    for (const PlannedTest& planned : tests) {
        // An ignored test goes with the shard of the next test that runs.
        if (counted % shard.total == shard.index) {
            // Compacts in place: kept never passes the test being read.
            tests[kept++] = planned;
        }
        counted += planned.ignored ? 0 : 1;
    }
    const std::size_t dropped = tests.size() - kept;
    tests.resize(kept);
    return dropped;
}

void shuffle_suites(std::vector<PlannedTest>& tests, std::uint64_t seed) {
    SplitMix64 seeds(seed);
    std::vector<std::span<PlannedTest>> stretches = suite_stretches(tests);
    // The stretches point into tests, so this reorders it in place.
    for (const std::span<PlannedTest> stretch : stretches) {
        shuffle(stretch, seeds.next());
    }
    // Swaps only the spans; the tests move in the copy below, which must finish before tests is
    // replaced.
    shuffle(std::span(stretches), seeds.next());
    std::vector<PlannedTest> shuffled;
    shuffled.reserve(tests.size());
    for (const std::span<PlannedTest> stretch : stretches) {
        shuffled.insert(shuffled.end(), stretch.begin(), stretch.end());
    }
    tests = std::move(shuffled);
}

}  // namespace harness::detail
