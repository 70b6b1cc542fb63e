// The debug form of an API error whose message is long and needs escapes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <service/api/api_error.hpp>

#include "allocation_counter.hpp"
#include "benchmarks.hpp"

namespace bench {
namespace {

using namespace service;

// 64 bytes: plain text, non-ASCII letters, and one of each escape kind (a
// quote, a backslash, a line feed, a tab, an invisible formatting character).
constexpr std::string_view kChunk =
    "recipient \"octo\\cat\" at caf\xc3\xa9 was not\tfound\n\xe2\x80\x8bsee the logs, ok.";
static_assert(kChunk.size() == 64);

std::string kibibyte_message() {
    std::string message;
    for (int i = 0; i < 16; ++i) {
        message += kChunk;
    }
    return message;
}

void debug_form(benchmark::State& state) {
    const api::ApiError error = api::ApiError::not_found(kibibyte_message());
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = thread_allocations();
        std::string text = api::debug_form(error);
        allocations += thread_allocations() - before;
        benchmark::DoNotOptimize(text);
    }
    report_allocations(state, allocations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(error.message.size()));
}

}  // namespace

void register_api_error_benchmarks() {
    benchmark::RegisterBenchmark("api_error_debug_form/1KiB_with_escapes", &debug_form);
}

}  // namespace bench
