#pragma once

// Tests that do what a test must not: crash, end the process, hang, leave
// processes behind, close the runner's descriptors, fail where a failure
// cannot unwind; and tables the harness must refuse. For the tests of how
// the harness holds up (fault_test.cpp).

#include <span>
#include <string_view>

#include <harness/descriptor.hpp>

namespace harness::testing {

// HARNESS_FIXTURE_TABLE=faults, =duplicates or =hollow (a descriptor
// without a function); an empty span for any other name.
std::span<const TestDescriptor* const> fault_table(std::string_view which);

}  // namespace harness::testing
