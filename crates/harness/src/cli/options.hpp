#pragma once

// The harness's command line, parsed into a plain record. The run logic sees
// only `Options`, never the argument vector.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/report_settings.hpp"
#include "settings/selection.hpp"

namespace harness::detail {

enum class ColorChoice : std::uint8_t { Auto, Always, Never };

struct Options {
    bool help = false;
    std::vector<std::string> filters;
    std::vector<std::string> skip;
    bool exact = false;
    RunIgnored run_ignored = RunIgnored::No;
    // False with --bench alone: there are no benchmarks, and tests are then
    // reported as ignored instead of run.
    bool run_tests = true;
    bool list = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    std::optional<std::size_t> test_threads;
    ColorChoice color = ColorChoice::Auto;
    Format format = Format::Pretty;
    bool show_output = false;
    // -Z unstable-options was given (and permitted).
    bool unstable_options = false;
    // Accepted only with -Z unstable-options:
    bool force_run_in_process = false;
    bool exclude_should_panic = false;
    bool fail_fast = false;
    bool report_time = false;
    bool ensure_time = false;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::vector<ReportFile> report_files;
    // Tests with one of these tags only, and none with one of skip_tags.
    std::vector<std::string> tags;
    std::vector<std::string> skip_tags;
    // Runs of the selection (--repeat N), and whether to stop after the first
    // that failed (--repeat-until-failure).
    std::optional<std::size_t> repeat;
    bool repeat_until_failure = false;
    // Suites of a front-end program whose tests may run on several threads
    // of their executor (--parallel-suite).
    std::vector<std::string> parallel_suites;
};

// Parses `args` (the process arguments without the program path). On failure
// returns the message to print after "error: ". With `help` set the other
// fields are not validated. `unstable_permitted` says whether this runner lets
// -Z unstable-options through at all.
[[nodiscard]] std::expected<Options, std::string> parse_options(
    std::span<const std::string_view> args, bool unstable_permitted);

}  // namespace harness::detail
