#pragma once

// Which tests of a table run, and in which order they start.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <harness/descriptor.hpp>

#include "cli/options.hpp"
#include "plan/gtest_filter.hpp"

namespace harness::detail {

// One of several runners that split a selection between them: this one runs
// every test whose position in the start order, modulo `total`, is `index`.
struct Shard {
    std::size_t index;
    std::size_t total;

    bool operator==(const Shard&) const = default;
};

// What the command line and the environment say about choosing tests.
struct Selection {
    std::vector<std::string> filters;  // none: every test
    std::vector<std::string> skip;
    bool exact = false;
    RunIgnored run_ignored = RunIgnored::No;
    bool exclude_should_panic = false;
    // Only tests with one of these tags (none: every test), and none with
    // one of `skip_tags`.
    std::vector<std::string> tags;
    std::vector<std::string> skip_tags;
    // Start the tests in an order shuffled by this seed.
    std::optional<std::uint64_t> shuffle_seed;
    // Then keep only this shard's share; the rest count as filtered out.
    std::optional<Shard> shard;
    // GoogleTest's filter, which a test must match as well.
    std::optional<GlobFilter> patterns{};
    // The front end's order (suite_order.hpp) in place of the names' order.
    bool suites_in_table_order = false;
};

struct PlannedTest {
    const TestDescriptor* test;
    bool ignored;  // after --ignored / --include-ignored
};

struct Plan {
    std::vector<PlannedTest> tests;  // in start order
    std::size_t filtered_out = 0;
};

// Refuses a table the harness cannot run as written: a descriptor without a
// test function, two tests of one name (a filter, a report line or a child
// process could then not tell them apart), or a tag that is empty or holds a
// blank, a comma or a semicolon (it could not be a CTest label nor given to
// --tag). The message names the test.
[[nodiscard]] std::expected<void, std::string> validate_table(
    std::span<const TestDescriptor* const> table);

// Selects the tests `selection` asks for (filters, --exact, --skip,
// --ignored, --include-ignored, --exclude-should-panic, --tag, --skip-tag)
// and puts them in
// start order: the byte order of their names, then, given a shuffle seed,
// that order shuffled by the seed, the same on every machine; then, given a
// shard, keeps that shard's share of the order.
[[nodiscard]] Plan plan_tests(std::span<const TestDescriptor* const> table,
                              const Selection& selection);

}  // namespace harness::detail
