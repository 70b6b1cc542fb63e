#pragma once

// The tests test_main runs: the registry's and a static table's together.

#include <expected>
#include <span>
#include <string>

#include <harness/descriptor.hpp>

namespace harness::detail {

// The registered tests followed by those of `table`, or the message of an
// error (printed after "error: ") when two of them share a name
// (check_unique_names, naming where each was written). The list is the
// registry's, valid until the next call.
[[nodiscard]] std::expected<std::span<const TestDescriptor* const>, std::string> tests_to_run(
    std::span<const TestDescriptor* const> table);

}  // namespace harness::detail
