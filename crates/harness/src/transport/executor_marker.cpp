/*
 * Turns an executor marker into seven comma-separated fields and back. Encoding writes the values
 * without checking them; decoding splits the text, parses the numbers and tests all the limits in
 * one condition before it builds a marker. Optional fields are spelled "-", which decoding keeps
 * apart from a malformed number.
 */
#include "transport/executor_marker.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

namespace harness::detail {

std::string encode_marker(const ExecutorMarker& marker) {
    const ChannelDescriptors& fds = marker.fds;
    // Without a board the claimer is written as 0 whatever it holds, since decoding refuses any
    // other pairing.
    return std::to_string(fds.shared) + "," + std::to_string(fds.heap) + "," +
           std::to_string(fds.wake) + "," + std::to_string(marker.threads) + "," +
           (marker.seed ? std::to_string(*marker.seed) : "-") + "," +
           (marker.board >= 0 ? std::to_string(marker.board) : "-") + "," +
           std::to_string(marker.board >= 0 ? marker.claimer : 0);
}

std::optional<ExecutorMarker> decode_marker(std::string_view text) {
    std::vector<std::string_view> fields;
    // The <= keeps an empty last field: "a," has size 2, so the pass at 2 still adds "", and a
    // trailing comma counts as a field.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        fields.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    const auto number = [](std::string_view field) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars stops at the first character that is no digit, so "4x" parses as 4 and only
        // the end check refuses it.
        if (error != std::errc() || end != field.data() + field.size() || field.empty()) {
            return std::nullopt;
        }
        return value;
    };
    if (fields.size() != 7) {
        return std::nullopt;
    }
    const auto shared = number(fields[0]);
    const auto heap = number(fields[1]);
    const auto wake = number(fields[2]);
    const auto threads = number(fields[3]);
    // The 0 for "-" is a placeholder that passes the checks below, where nullopt means malformed.
    const auto seed = fields[4] == "-" ? std::optional<std::uint64_t>(0) : number(fields[4]);
    const auto board = fields[5] == "-" ? std::optional<std::uint64_t>(0) : number(fields[5]);
    const auto claimer = number(fields[6]);
    // The limits come before the narrowing casts. The last comparison ties board to claimer: "-"
    // with 2 and 6 with 0 both fail.
    if (!shared || !heap || !wake || !threads || *threads == 0 || !seed || *shared > INT_MAX ||
        *heap > INT_MAX || *wake > INT_MAX || !board || *board > INT_MAX || !claimer ||
        *claimer > UINT32_MAX || (fields[5] == "-") != (*claimer == 0)) {
        return std::nullopt;
    }
    // Looks at the fields again because the placeholder 0 cannot be told from a written "0".
    return ExecutorMarker{.fds = {.shared = static_cast<int>(*shared),
                                  .heap = static_cast<int>(*heap),
                                  .wake = static_cast<int>(*wake)},
                          .threads = *threads,
                          .seed = fields[4] == "-" ? std::nullopt : seed,
                          .board = fields[5] == "-" ? -1 : static_cast<int>(*board),
                          .claimer = static_cast<std::uint32_t>(*claimer)};
}

}  // namespace harness::detail
