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

#include "settings/selection.hpp"

namespace harness::detail {

struct PlannedTest {
    const TestDescriptor* test;
    bool ignored;  // after --ignored / --include-ignored
};

struct Plan {
    std::vector<PlannedTest> tests;  // in start order
    std::size_t filtered_out = 0;
};

// How a refusal of two tests of one name names them: by the name alone, or
// with where each was written (registered tests come from many files).
enum class TwinNaming : std::uint8_t { ByName, ByPosition };

// Refuses two tests of one name: a filter, a report line or an executor
// could not tell them apart. The message names the first such name in byte
// order, and with ByPosition the first two tests of it in table order.
[[nodiscard]] std::expected<void, std::string> check_unique_names(
    std::span<const TestDescriptor* const> tests, TwinNaming naming);

// Whether the names of a table are still to be checked for twins, or were
// checked as the table was put together (tests_to_run): every process of a
// run checks them, so twice is a cost per test at every start.
enum class NameCheck : std::uint8_t { Due, Done };

// Refuses a table the harness cannot run as written: a descriptor without a
// test function, two tests of one name (check_unique_names, by name, unless
// `names` says that is done), or a tag that is empty or holds a blank, a
// comma or a semicolon (it could not be a CTest label nor given to --tag).
// The message names the test.
[[nodiscard]] std::expected<void, std::string> validate_table(
    std::span<const TestDescriptor* const> table, NameCheck names = NameCheck::Due);

// Selects the tests `selection` asks for (filters, --exact, --skip,
// --ignored, --include-ignored, --exclude-should-panic, --tag, --skip-tag)
// and puts them in
// start order: the byte order of their names, then, given a shuffle seed,
// that order shuffled by the seed, the same on every machine; then, given a
// shard, keeps that shard's share of the order.
[[nodiscard]] Plan plan_tests(std::span<const TestDescriptor* const> table,
                              const Selection& selection);

}  // namespace harness::detail
