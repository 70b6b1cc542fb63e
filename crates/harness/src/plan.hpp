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

#include "options.hpp"

namespace harness::detail {

// What the command line says about choosing tests.
struct Selection {
    std::vector<std::string> filters;  // none: every test
    std::vector<std::string> skip;
    bool exact = false;
    RunIgnored run_ignored = RunIgnored::No;
    bool exclude_should_panic = false;
    // Start the tests in an order shuffled by this seed.
    std::optional<std::uint64_t> shuffle_seed;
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
// test function, or two tests of one name (a filter, a report line or a
// child process could then not tell them apart). The message names the test.
[[nodiscard]] std::expected<void, std::string> validate_table(
    std::span<const TestDescriptor* const> table);

// Selects the tests `selection` asks for (filters, --exact, --skip,
// --ignored, --include-ignored, --exclude-should-panic) and puts them in
// start order: the byte order of their names, tests of one name in table
// order, then, given a shuffle seed, that order shuffled by the seed, the
// same on every machine.
[[nodiscard]] Plan plan_tests(std::span<const TestDescriptor* const> table,
                              const Selection& selection);

}  // namespace harness::detail
