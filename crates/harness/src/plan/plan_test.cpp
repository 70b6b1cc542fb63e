/*
 * Checks which tests plan_tests keeps and in what order, and which tables validate_table and
 * check_unique_names refuse. Descriptors are built by small helpers and gathered into tables of
 * pointers; each case pairs a selection or a table with the result it must give, and a loop runs
 * the cases under SCOPED_TRACE so that a failure names its case. Descriptors refer to names and
 * tags held elsewhere, so those must outlive the checks. The last test builds tables large enough
 * to reach both entry widths of the search for twins.
 */
#include "plan/plan.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {
namespace {

// Planning does not call it, but validate_table refuses a descriptor whose function is null.
TestOutcome nothing() {
    return {};
}

// Being constexpr, it serves both the namespace-scope tables and descriptors made at run time.
// Source file and line keep their defaults, so a test that checks positions sets them itself.
constexpr TestDescriptor make(std::string_view name, bool ignored = false,
                              ExpectedFailure::Kind expected = ExpectedFailure::Kind::None) {
    TestDescriptor d;
    d.name = name;
    d.ignored = ignored;
    d.expected_failure.kind = expected;
    d.function = &nothing;
    return d;
}

// Declared out of name order on purpose.
constexpr TestDescriptor kBeta = make("beta_b");
constexpr TestDescriptor kAlpha = make("alpha_a");
constexpr TestDescriptor kUpper = make("Zeta");                // upper case sorts before lower case
constexpr TestDescriptor kAccent = make("\xc3\xa9t\xc3\xa9");  // non-ASCII sorts last
// Contains "alpha" but not "_a", so a filter on "_a" keeps alpha_a and leaves this one out.
constexpr TestDescriptor kIgnored = make("alpha_ignored", true);
constexpr TestDescriptor kPanics = make("beta_fails", false, ExpectedFailure::Kind::Any);
constexpr const TestDescriptor* kTable[] = {&kBeta,   &kAlpha,   &kUpper,
                                            &kAccent, &kIgnored, &kPanics};

// The names give the expected count too: what the table holds beyond them must be reported as
// filtered out.
struct Case {
    const char* title;
    Selection selection;
    std::vector<std::string> names;  // in start order, '!' marks an ignored one
};

// Fields that are not parameters, such as tags, shard and seed, keep the defaults of Selection; a
// case that needs them sets them on the result.
Selection with(std::vector<std::string> filters, std::vector<std::string> skip = {},
               bool exact = false, RunIgnored ignored = RunIgnored::No,
               bool exclude_should_panic = false) {
    Selection o;
    o.filters = std::move(filters);
    o.skip = std::move(skip);
    o.exact = exact;
    o.run_ignored = ignored;
    o.exclude_should_panic = exclude_should_panic;
    return o;
}

// The exact flag reaches filters and skips alike: the filter "alpha" equals no name, so only
// beta_b is kept, and the skip "beta" equals none, so all six stay. An ignored test stays in the
// plan, marked, unless the selection runs ignored tests, which clears the mark. The last case asks
// for other cases of "Zeta" and of the accented letter, and neither may match.
TEST(PlanTests, SelectsAndOrders) {
    const Case cases[] = {
        {"everything, in byte order",
         with({}),
         {"Zeta", "alpha_a", "!alpha_ignored", "beta_b", "beta_fails", "\xc3\xa9t\xc3\xa9"}},
        {"substring filters, any of them", with({"_a", "Zet"}), {"Zeta", "alpha_a"}},
        {"exact filters", with({"alpha", "beta_b"}, {}, true), {"beta_b"}},
        {"skip by substring", with({"beta"}, {"fail"}), {"beta_b"}},
        {"skip by equality with --exact",
         with({}, {"beta"}, true),
         {"Zeta", "alpha_a", "!alpha_ignored", "beta_b", "beta_fails", "\xc3\xa9t\xc3\xa9"}},
        {"--ignored keeps only ignored tests, to run them",
         with({}, {}, false, RunIgnored::Only),
         {"alpha_ignored"}},
        {"--include-ignored runs them with the rest",
         with({"alpha"}, {}, false, RunIgnored::Yes),
         {"alpha_a", "alpha_ignored"}},
        {"--exclude-should-panic", with({"beta"}, {}, false, RunIgnored::No, true), {"beta_b"}},
        {"filters are byte-exact", with({"ZETA", "\xc3\x89"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Plan plan = plan_tests(kTable, c.selection);
        std::vector<std::string> names;
        names.reserve(plan.tests.size());
        for (const PlannedTest& p : plan.tests) {
            // The mark folds the ignored flag into the name, so one comparison covers selection,
            // order and flag.
            std::string name = p.ignored ? "!" : "";
            name += p.test->name;
            names.push_back(std::move(name));
        }
        EXPECT_EQ(names, c.names);
        // For the filters "_a" and "Zet", two of six tests are kept and four must be counted as
        // filtered out.
        EXPECT_EQ(plan.filtered_out, std::size(kTable) - c.names.size());
    }
}

// The tag lists have static storage because constexpr descriptors refer to them rather than hold
// copies.
constexpr std::string_view kSlowDb[] = {"slow", "db"};
constexpr std::string_view kSlow[] = {"slow"};
constexpr std::string_view kDb[] = {"db"};

constexpr TestDescriptor tagged(std::string_view name, std::span<const std::string_view> tags) {
    TestDescriptor d = make(name);
    d.tags = tags;
    return d;
}

constexpr TestDescriptor kSlowAndDb = tagged("a_slow_db", kSlowDb);
constexpr TestDescriptor kOnlySlow = tagged("b_slow", kSlow);
constexpr TestDescriptor kOnlyDb = tagged("c_db", kDb);
constexpr TestDescriptor kUntagged = make("d_untagged");
constexpr const TestDescriptor* kTagged[] = {&kSlowAndDb, &kOnlySlow, &kOnlyDb, &kUntagged};

// With "slow" wanted and "db" skipped, a_slow_db has both tags and is dropped, which leaves
// b_slow. Tags are compared for equality, so "slo" finds nothing, though as a name filter it would
// match two tests. Tags and name filters must both agree to keep a test.
TEST(PlanTests, SelectsByTags) {
    const auto tags = [](std::vector<std::string> wanted, std::vector<std::string> skipped,
                         std::vector<std::string> filters = {}) {
        Selection s = with(std::move(filters));
        s.tags = std::move(wanted);
        s.skip_tags = std::move(skipped);
        return s;
    };
    const Case cases[] = {
        {"no tag filter", tags({}, {}), {"a_slow_db", "b_slow", "c_db", "d_untagged"}},
        {"any of the tags", tags({"slow", "db"}, {}), {"a_slow_db", "b_slow", "c_db"}},
        {"one tag", tags({"slow"}, {}), {"a_slow_db", "b_slow"}},
        {"a skipped tag wins", tags({"slow"}, {"db"}), {"b_slow"}},
        {"skipped alone", tags({}, {"slow"}), {"c_db", "d_untagged"}},
        {"tags are whole words", tags({"slo"}, {}), {}},
        {"and name filters", tags({"slow"}, {}, {"b_"}), {"b_slow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Plan plan = plan_tests(kTagged, c.selection);
        std::vector<std::string> names;
        names.reserve(plan.tests.size());
        for (const PlannedTest& p : plan.tests) {
            names.emplace_back(p.test->name);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(plan.filtered_out, std::size(kTagged) - c.names.size());
    }
}

// A tag becomes a CTest label and a --tag argument: a list separator or a
// blank in it would split it.
TEST(PlanTests, RefusesATagThatCannotBeALabel) {
    // An untagged test is valid: the rule is applied to each tag, and it has none.
    EXPECT_TRUE(validate_table(kTagged));
    for (const std::string_view bad : {"", "two words", "a;b", "a,b", "tab\there"}) {
        SCOPED_TRACE(bad);
        // The descriptor only refers to this array, which must therefore live until validate_table
        // returns; the error it gives is a string of its own.
        const std::string_view tag[] = {bad};
        const TestDescriptor test = tagged("bad_tag", tag);
        const TestDescriptor* table[] = {&test};
        const auto valid = validate_table(table);
        ASSERT_FALSE(valid);
        // Only the text before the tag is compared, so the check does not depend on how a tab or
        // an empty tag is quoted.
        EXPECT_NE(valid.error().find("the test \"bad_tag\" has the tag "), std::string::npos)
            << valid.error();
    }
}

// One check refuses two tests of one name, wherever the tests come from:
// the first such name in byte order, and by position the first two tests of
// it in table order, not the first two in name order.
TEST(PlanTests, RefusesTwoTestsOfOneName) {
    // The digit in each variable's name is its line: a2 is the test "a" written at t.cpp:2.
    const auto at = [](std::string_view name, std::uint32_t line) {
        TestDescriptor d = make(name);
        d.source_file = "t.cpp";
        d.start_line = line;
        return d;
    };
    const TestDescriptor b1 = at("b", 1), a2 = at("a", 2), b3 = at("b", 3), a4 = at("a", 4),
                         a5 = at("a", 5), c6 = at("c", 6);
    struct TwinCase {
        const char* title;
        std::vector<const TestDescriptor*> tests;
        std::string by_name;  // empty: accepted
        std::string by_position;
    };
    const TwinCase cases[] = {
        {"none", {&b1, &a2, &c6}, "", ""},
        {"empty", {}, "", ""},
        {"in name order",
         {&a2, &a4, &c6},
         "two tests are named \"a\"; each test needs a name of its own",
         "two tests are named a (t.cpp:2 and t.cpp:4)"},
        {"in name order, the twins last",
         {&a2, &b1, &b3},
         "two tests are named \"b\"; each test needs a name of its own",
         "two tests are named b (t.cpp:1 and t.cpp:3)"},
        {"in name order, then out of it",
         {&a2, &b1, &a4},
         "two tests are named \"a\"; each test needs a name of its own",
         "two tests are named a (t.cpp:2 and t.cpp:4)"},
        {"the first name in byte order",
         {&b1, &b3, &a5, &a2, &a4},
         "two tests are named \"a\"; each test needs a name of its own",
         "two tests are named a (t.cpp:5 and t.cpp:2)"},
    };
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.title);
        const auto by_name = check_unique_names(c.tests, TwinNaming::ByName);
        const auto by_position = check_unique_names(c.tests, TwinNaming::ByPosition);
        EXPECT_EQ(by_name ? "" : by_name.error(), c.by_name);
        EXPECT_EQ(by_position ? "" : by_position.error(), c.by_position);
        // These descriptors have functions and no tags, so only the name check can refuse them,
        // with the same text as ByName.
        const auto valid = validate_table(c.tests);
        EXPECT_EQ(valid ? "" : valid.error(), c.by_name);
    }
}

// Tables out of name order, as registration in source order leaves them,
// on both sides of the size where the check's table widens its entries: a
// position that did not fit would lose a test, or point at another one.
TEST(PlanTests, FindsTwinsInLargeTablesOutOfOrder) {
    // Entries are two bytes a half below 65,535 tests. With its twin added, the table of 65,533
    // holds 65,534, the largest size that still uses the narrow entries; 70,000 needs the wide
    // ones.
    for (const std::size_t size : {std::size_t{2000}, std::size_t{65533}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        std::vector<std::string> names;
        names.reserve(size);
        // Counts down from size - 1 to 0, so the first two names are already out of order and the
        // pass over neighbours stops there.
        for (std::size_t i = size; i-- != 0;) {
            names.push_back("test_" + std::to_string(i));
        }
        std::vector<TestDescriptor> descriptors;
        descriptors.reserve(size);
        for (const std::string& name : names) {
            descriptors.push_back(make(name));
        }
        std::vector<const TestDescriptor*> tests;
        // One place more than the size, for the twin each round below adds.
        tests.reserve(size + 1);
        for (const TestDescriptor& d : descriptors) {
            tests.push_back(&d);
        }
        // Reversed, but "test_10" sorts before "test_9": out of order.
        EXPECT_TRUE(check_unique_names(tests, TwinNaming::ByName)) << "no two share a name";
        // The last test's twin after every other, and the first one's.
        for (const std::size_t twin : {size - 1, std::size_t{0}}) {
            // Twin size - 1 is test_0, whose stored position is the highest; twin 0 is the first
            // test, stored as position 1. A hit on either shows that both ends of the range of
            // positions lead back to the right descriptor.
            tests.push_back(&descriptors[twin]);
            const auto unique = check_unique_names(tests, TwinNaming::ByName);
            ASSERT_FALSE(unique);
            EXPECT_EQ(unique.error(), "two tests are named \"" + names[twin] +
                                          "\"; each test needs a name of its own");
            // Restores the table without twins, so the next round has one pair only.
            tests.pop_back();
        }
    }
}

}  // namespace
}  // namespace harness::detail
