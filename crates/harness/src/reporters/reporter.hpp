#pragma once

// Reporters: the listeners that write a report format to one injected
// stream. Each format is one class in a source of its own; make_reporter is
// the one place that picks a class for a format.

#include <memory>
#include <ostream>
#include <string>

#include "cli/options.hpp"
#include "events/listener.hpp"
#include "reporters/gtest_report.hpp"
#include "settings/time_limits.hpp"

namespace harness::detail {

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

class Reporter : public Listener {
public:
    Reporter(std::ostream& out, const ReportSettings& settings) : out_(out), settings_(settings) {}

    // The listing a person reads, which formats without a listing of their
    // own inherit: "NAME: test" per test, then a blank line (when any test
    // was listed) and "N tests, 0 benchmarks".
    void list_test(const TestDescriptor& test) override;
    void list_finish(std::size_t tests) override;

    void flush() override { out_.flush(); }
    [[nodiscard]] bool output_lost() const override { return out_.fail(); }

protected:
    std::ostream& out_;
    const ReportSettings settings_;
};

// "test NAME ... ok", one line per test.
[[nodiscard]] std::unique_ptr<Reporter> make_pretty_reporter(std::ostream& out,
                                                             const ReportSettings& settings);
// One character per test, failures on lines of their own; no times.
[[nodiscard]] std::unique_ptr<Reporter> make_terse_reporter(std::ostream& out,
                                                            const ReportSettings& settings);
// One JSON object per line and event; listing gives one object per test.
[[nodiscard]] std::unique_ptr<Reporter> make_json_reporter(std::ostream& out,
                                                           const ReportSettings& settings);
// One JUnit XML document, written when the run ends.
[[nodiscard]] std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out,
                                                            const ReportSettings& settings);

// The plain log of --logfile: "test NAME" per listed test, "ok NAME",
// "failed NAME" or "ignored NAME" per finished one.
[[nodiscard]] std::unique_ptr<Listener> make_log_listener(std::ostream& out);

// The reporter of `settings.format`.
[[nodiscard]] std::unique_ptr<Reporter> make_reporter(std::ostream& out,
                                                      const ReportSettings& settings);

}  // namespace harness::detail
