#pragma once

// Heap allocations counted by this program's replacement of the global
// operator new, so a benchmark can report how many allocations one operation
// makes.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// Allocations made through operator new (any form) by the calling thread
// since it started. Deallocations are not subtracted.
[[nodiscard]] std::uint64_t thread_allocations() noexcept;

// Reports `allocations`, counted over every iteration of `state`, as the
// counter "allocs": allocations per operation.
void report_allocations(benchmark::State& state, std::uint64_t allocations);

}  // namespace bench
