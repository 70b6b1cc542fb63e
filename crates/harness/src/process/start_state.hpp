#pragma once

// What a process is as a run begins, read from the kernel with as few system
// calls and as little memory as it can (listings into a stack buffer): the run pays this at every
// start, and a test run alone (one process per test) pays it for one test.

#include <cstddef>
#include <vector>

namespace harness::detail {

// Every descriptor open in this process, in ascending order. Where the
// kernel's list cannot be read, each descriptor below kProbedDescriptors
// that is open.
[[nodiscard]] std::vector<int> open_descriptors();
inline constexpr int kProbedDescriptors = 1024;

// The number of threads of this process, 0 where the kernel does not say.
[[nodiscard]] std::size_t thread_count();

}  // namespace harness::detail
