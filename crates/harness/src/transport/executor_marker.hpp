#pragma once

// What makes a process that its reporter started again an executor: one
// variable in its environment, whose value names the channel it reports on,
// its thread count, the run's shuffle seed and, for an executor that claims
// suites as it goes, the board it claims them from and its name there. The reporter writes it and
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
    int board = -1;  // -1: it runs the tests its channel lists
    std::uint32_t claimer = 0;
};

// "SHARED,HEAP,WAKE,THREADS,SEED,BOARD,CLAIMER", the seed "-" when there is
// none, the board "-" and the claimer 0 when it claims nothing.
[[nodiscard]] std::string encode_marker(const ExecutorMarker& marker);

// The marker `text` spells, or nullopt when it is not one this harness
// wrote: seven fields, the descriptors within an int, at least one thread,
// a claimer's name with a board alone.
[[nodiscard]] std::optional<ExecutorMarker> decode_marker(std::string_view text);

}  // namespace harness::detail
