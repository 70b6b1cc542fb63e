#pragma once

// Which tests a run chooses: plain data that the command line and the
// environment fill and the plan reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness::detail {

enum class RunIgnored : std::uint8_t { No, Yes, Only };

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
    // GoogleTest's filter (--gtest_filter), which a test must match as well;
    // the plan reads it as plan/gtest_filter.hpp says.
    std::optional<std::string> gtest_filter{};
    // The front end's order (suite_order.hpp) in place of the names' order.
    bool suites_in_table_order = false;
};

}  // namespace harness::detail
