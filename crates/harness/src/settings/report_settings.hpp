#pragma once

// How the run reports: the format, and what a report shows. Plain data
// that the command line fills and every reporter reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings/time_limits.hpp"

namespace harness::detail {

enum class Format : std::uint8_t { Pretty, Terse, Json, Junit };

// A machine-readable report written to a file as well (--report-file).
struct ReportFile {
    Format format;  // Json or Junit
    std::string path;
    // JUnit kept to the common schema, without source positions.
    bool strict = false;

    bool operator==(const ReportFile&) const = default;
};

// What GoogleTest's console report shows besides the run.
struct GtestConsole {
    bool brief = false;
    bool print_time = true;
    // Disabled tests run (--gtest_also_run_disabled_tests) instead of being
    // reported as disabled.
    bool run_disabled = false;
    std::optional<std::string> filter;
    // "Note: This is test shard I of N.", counting from 1.
    std::size_t shard_index = 0;
    std::size_t total_shards = 0;
    // Runs of a repeated run (0: without end); each run but in a run of
    // one is headed by its iteration, which the reporters of successive runs
    // count in one place.
    std::size_t repeat_count = 1;
    std::shared_ptr<std::size_t> iteration = std::make_shared<std::size_t>(0);
};

struct ReportSettings {
    Format format = Format::Pretty;
    bool color = false;
    // More than one worker thread: result lines are written whole, at the end
    // of each test, instead of starting when the test starts.
    bool multithreaded = false;
    bool show_output = false;
    // Show each test's time (--report-time), coloured by `limits`.
    bool report_time = false;
    TimeLimits limits{};
    // A listing names each test's limits (--list --ensure-time).
    bool list_limits = false;
    // Names the suite in machine-readable reports: the program's file name.
    std::string suite_name = "tests";
    // The JUnit document holds only what the common schema knows: no source
    // positions on test cases (SERVICE_TEST_JUNIT_STRICT=1).
    bool junit_strict = false;
    // GoogleTest's console report, for its command line.
    std::optional<GtestConsole> gtest;
};

}  // namespace harness::detail
