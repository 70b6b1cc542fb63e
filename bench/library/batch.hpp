#pragma once

// Measures an operation that consumes its input: inputs are built, and
// results destroyed, in batches outside the timed region, so neither is
// measured or counted as the operation's own.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"

namespace bench {

// Small enough that a batch of merge inputs stays in the second-level cache,
// large enough that pausing the timer costs little per operation.
inline constexpr std::size_t kBatch = 128;

// Runs `operation(make())` once per iteration and reports its allocations.
template <class Make, class Operation>
void run_consuming(benchmark::State& state, Make make, Operation operation) {
    using Input = decltype(make());
    using Output = decltype(operation(make()));
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    inputs.reserve(kBatch);
    outputs.reserve(kBatch);
    std::size_t next = kBatch;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            outputs.clear();
            inputs.clear();
            for (std::size_t i = 0; i < kBatch; ++i) {
                inputs.push_back(make());
            }
            next = 0;
            state.ResumeTiming();
        }
        const std::uint64_t before = thread_allocations();
        outputs.push_back(operation(std::move(inputs[next++])));
        allocations += thread_allocations() - before;
    }
    report_allocations(state, allocations);
}

}  // namespace bench
