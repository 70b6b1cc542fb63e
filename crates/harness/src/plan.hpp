#pragma once

#include <cstddef>
#include <harness/descriptor.hpp>
#include <span>
#include <vector>

#include "options.hpp"
#include "runner.hpp"

namespace harness::detail {

struct Plan {
    std::vector<PlannedTest> tests;  // in start order
    std::size_t filtered_out = 0;
};

// Selects the tests the options ask for (filters, --exact, --skip, --ignored,
// --include-ignored, --exclude-should-panic) and puts them in start order:
// the byte order of their names, or a shuffled order with --shuffle.
[[nodiscard]] Plan plan_tests(std::span<const TestDescriptor* const> table, const Options& options);

}  // namespace harness::detail
