#pragma once

// How the run reports: the format, and what a report shows. Plain data
// that the command line fills and every reporter reads.

#include <cstdint>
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
};

}  // namespace harness::detail
