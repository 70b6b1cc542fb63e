#pragma once

// What makes a process that its reporter started again an executor: one
// variable in its environment, whose value names the channel it reports on,
// its thread count and the run's shuffle seed. The reporter writes it and
// the executor reads it with the two functions here, and nothing else
// spells its text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/transport.hpp"

namespace harness::detail {

inline constexpr std::string_view kExecutorVariable = "SERVICE_TEST_EXECUTOR";

struct ExecutorMarker {
    ChannelDescriptors fds;
    std::size_t threads = 1;
    std::optional<std::uint64_t> seed;
};

// "SHARED,HEAP,WAKE,THREADS,SEED", the seed "-" when there is none.
[[nodiscard]] std::string encode_marker(const ExecutorMarker& marker);

// The marker `text` spells, or nullopt when it is not one this harness
// wrote: five fields, the descriptors within an int, at least one thread.
[[nodiscard]] std::optional<ExecutorMarker> decode_marker(std::string_view text);

}  // namespace harness::detail
