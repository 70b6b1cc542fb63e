#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <harness/descriptor.hpp>

#include "options.hpp"
#include "runner.hpp"

namespace harness::detail {

struct Plan {
    std::vector<PlannedTest> tests;  // in start order
    std::size_t filtered_out = 0;
};

// Selects the tests the options ask for (filters, --exact, --skip, --ignored,
// --include-ignored, --exclude-should-panic) and puts them in start order:
// the byte order of their names, or, given a `shuffle_seed`, that order
// shuffled by the seed, the same on every machine.
[[nodiscard]] Plan plan_tests(std::span<const TestDescriptor* const> table, const Options& options,
                              std::optional<std::uint64_t> shuffle_seed = std::nullopt);

}  // namespace harness::detail
