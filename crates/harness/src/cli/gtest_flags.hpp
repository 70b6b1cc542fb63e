#pragma once

// GoogleTest's command line, as a program of the GoogleTest-compatible front
// end reads it: its flags (`--gtest_filter=...`), each also settable by its
// variable (GTEST_FILTER), parsed into a plain record. Arguments that are not
// its flags belong to the program, which may read them itself, and are left
// alone; only the harness's --test-threads is read beside them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.hpp"

namespace harness::detail {

using Variables = std::function<std::optional<std::string_view>(std::string_view name)>;

enum class GtestOutputFormat : std::uint8_t { Xml, Json };

// --gtest_output: the document and the file it goes to.
struct GtestOutput {
    GtestOutputFormat format;
    std::string path;

    bool operator==(const GtestOutput&) const = default;
};

struct GtestFlags {
    bool help = false;
    bool list = false;
    std::optional<std::string> filter;
    std::optional<GtestOutput> output;
    // Runs of the selection; negative: without end.
    std::int64_t repeat = 1;
    bool shuffle = false;
    // 0: drawn at start.
    std::uint64_t random_seed = 0;
    bool also_run_disabled = false;
    bool break_on_failure = false;
    bool fail_fast = false;
    bool brief = false;
    bool print_time = true;
    ColorChoice color = ColorChoice::Auto;
    std::string death_test_style = "fast";
    std::optional<std::size_t> test_threads;
    // GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, both or neither.
    std::optional<std::size_t> shard_index;
    std::optional<std::size_t> total_shards;
    std::optional<std::string> shard_status_file;
};

// GoogleTest's seeds are 1 to 99999, so that --gtest_random_seed can give
// back any seed a run notes; a repeated run's next one is one more, after
// 99999 1 again.
inline constexpr std::uint64_t kGtestLargestSeed = 99999;
[[nodiscard]] constexpr std::uint64_t next_gtest_seed(std::uint64_t seed) {
    return seed % kGtestLargestSeed + 1;
}

// Whether the front end reads the command line as GoogleTest's: an argument
// is one of its flags, or one of its variables is set.
[[nodiscard]] bool is_gtest_command_line(std::span<const std::string_view> args,
                                         const Variables& variable);

// The flags `args` and the variables give, a flag over its variable;
// `program` names the default report file of `--gtest_output=xml:FOLDER/`.
// On failure, the message to print after "error: ".
[[nodiscard]] std::expected<GtestFlags, std::string> parse_gtest_flags(
    std::span<const std::string_view> args, const Variables& variable, std::string_view program);

// The text of --gtest_help.
[[nodiscard]] std::string gtest_help_text();

}  // namespace harness::detail
