/*
 * Checks the steps of suite ordering one at a time: reading a suite from a name, grouping,
 * sharding and shuffling. The tests start from one fixed table in registration order and compare
 * lists of names, which refer to that table and so stay valid while the plans are reordered or
 * cut. Sharding and shuffling are given grouped tests, as order_as_registered gives them.
 */
#include "plan/suite_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {
namespace {

TestOutcome nothing() {
    return {};
}

constexpr TestDescriptor make(std::string_view name, bool ignored = false) {
    TestDescriptor d;
    d.name = name;
    d.ignored = ignored;
    d.function = &nothing;
    return d;
}

// As registered: B's tests before A's, A's second test after a C test.
constexpr TestDescriptor kTable[] = {
    make("B.one"),        make("A.one"),     make("C.one"),     make("A.DISABLED_two", true),
    make("A.three"),      make("B.two"),     make("Typed/0.x"), make("Prefix/P.y/0"),
    make("Prefix/P.y/1"), make("native::t"),
};

// Copies the ignored flag as it stands, as a plan does when the selection leaves ignored tests
// unrun.
std::vector<PlannedTest> planned() {
    std::vector<PlannedTest> tests;
    tests.reserve(std::size(kTable));
    for (const TestDescriptor& d : kTable) {
        tests.push_back({&d, d.ignored});
    }
    return tests;
}

std::vector<std::string_view> names(const std::vector<PlannedTest>& tests) {
    std::vector<std::string_view> result;
    result.reserve(tests.size());
    for (const PlannedTest& t : tests) {
        result.push_back(t.test->name);
    }
    return result;
}

// With a dot the first one decides, so "A.b.c" gives "A"; without one the last "::" does, so
// "a::b::c" gives "a::b".
TEST(SuiteOrder, SuiteOfAName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Suite.Name", "Suite"},     {"Prefix/Suite.Name/0", "Prefix/Suite"},
        {"Typed/0.Name", "Typed/0"}, {"a::b::c", "a::b"},
        {"plain", "plain"},          {"A.b.c", "A"},
    };
    for (const auto& [name, suite] : cases) {
        EXPECT_EQ(suite_of_name(name), suite) << name;
    }
}

TEST(SuiteOrder, GroupsEachSuiteWhereItsFirstTestIs) {
    std::vector<PlannedTest> tests = planned();
    group_by_suite(tests);
    EXPECT_EQ(names(tests), (std::vector<std::string_view>{
                                "B.one", "B.two", "A.one", "A.DISABLED_two", "A.three", "C.one",
                                "Typed/0.x", "Prefix/P.y/0", "Prefix/P.y/1", "native::t"}));
}

TEST(SuiteOrder, ShardsCountTheTestsThatRunAndPlaceEachIgnoredOneOnce) {
    const std::size_t total = 3;
    std::vector<std::string_view> every;
    std::vector<std::string_view> runnable_shard_one;
    // Each shard starts from a fresh copy, because keeping a share shortens the list.
    for (std::size_t index = 0; index < total; ++index) {
        std::vector<PlannedTest> tests = planned();
        group_by_suite(tests);
        const std::size_t before = tests.size();
        const std::size_t dropped = keep_shard_of_runnable(tests, {.index = index, .total = total});
        EXPECT_EQ(before - dropped, tests.size());
        for (const PlannedTest& t : tests) {
            every.push_back(t.test->name);
            if (index == 1 && !t.ignored) {
                runnable_shard_one.push_back(t.test->name);
            }
        }
    }
    std::ranges::sort(every);
    std::vector<std::string_view> all = names(planned());
    std::ranges::sort(all);
    // Equal sorted lists show that the three shards together hold each test exactly once, the
    // ignored one included: three tests that run come before it, so it goes to shard 0 with
    // A.three.
    EXPECT_EQ(every, all);
    // The ignored test is not counted: B.two and C.one (the 2nd and 5th of
    // those that run) are shard 1's first two.
    ASSERT_GE(runnable_shard_one.size(), 2U);
    EXPECT_EQ(runnable_shard_one[0], "B.two");
    EXPECT_EQ(runnable_shard_one[1], "C.one");
}

TEST(SuiteOrder, ShuffleMovesWholeSuitesAndIsTheSameForOneSeed) {
    std::vector<PlannedTest> first = planned();
    group_by_suite(first);
    std::vector<PlannedTest> second = first;
    const std::vector<std::string_view> grouped = names(first);
    bool moved = false;
    for (std::uint64_t seed = 1; seed < 20; ++seed) {
        std::vector<PlannedTest> tests = first;
        shuffle_suites(tests, seed);
        std::vector<std::string_view> suites;
        for (const PlannedTest& t : tests) {
            const std::string_view suite = suite_of_name(t.test->name);
            // A change of suite starts a new stretch; if that suite was met before, the shuffle
            // has split it.
            if (suites.empty() || suites.back() != suite) {
                EXPECT_EQ(std::ranges::find(suites, suite), suites.end())
                    << suite << " is split by seed " << seed;
                suites.push_back(suite);
            }
        }
        // One seed may happen to leave the order as it was, so it is enough that one of the 19
        // changes it.
        moved = moved || names(tests) != grouped;
    }
    EXPECT_TRUE(moved);
    // Both lists still hold the same grouped order, since the loop shuffled copies; only the seed
    // decides the result.
    shuffle_suites(first, 7);
    shuffle_suites(second, 7);
    EXPECT_EQ(names(first), names(second));
}

}  // namespace
}  // namespace harness::detail
