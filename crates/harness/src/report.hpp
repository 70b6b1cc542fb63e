#pragma once

// Reporters: one class per output format, each writing to an injected stream.
// The run loop calls them from the main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <harness/descriptor.hpp>

#include "options.hpp"
#include "time_limits.hpp"

namespace harness::detail {

enum class Status : std::uint8_t { Passed, Failed, Ignored };

struct TestResult {
    Status status = Status::Passed;
    // What the test wrote while it was captured, followed by any note the
    // harness added (such as a failure that was expected but did not come).
    std::string output;
    // Why a failed test failed, in one message: its failed check, its
    // returned failure, the note the harness added, or how its process ended.
    std::string failure_message;
    // Failed only because it ran past its critical time (--ensure-time).
    bool time_limit_exceeded = false;
    std::chrono::nanoseconds duration{};
};

struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
};

// A finished test as the closing sections show it.
struct Finished {
    const TestDescriptor* test;
    std::string output;
};

struct RunRecord {
    Counts counts;
    std::vector<Finished> failures;   // in completion order
    std::vector<Finished> successes;  // kept only when the report shows them
    std::chrono::nanoseconds elapsed{};
};

class Reporter {
public:
    Reporter() = default;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    virtual ~Reporter() = default;

    virtual void list_test(const TestDescriptor& test) = 0;
    virtual void list_finish(std::size_t tests) = 0;

    virtual void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual void test_start(const TestDescriptor& test) = 0;
    virtual void test_running_long(const TestDescriptor& test,
                                   std::chrono::milliseconds threshold) = 0;
    virtual void test_result(const TestDescriptor& test, const TestResult& result) = 0;
    virtual void run_finish(const RunRecord& record) = 0;
};

struct ReporterSettings {
    Format format = Format::Pretty;
    bool color = false;
    // More than one worker thread: result lines are written whole, at the end
    // of each test, instead of starting when the test starts.
    bool multithreaded = false;
    bool show_output = false;
    // Show each test's time (--report-time), coloured by `limits`.
    bool report_time = false;
    TimeLimits limits{};
    // Names the suite in machine-readable reports: the program's file name.
    std::string suite_name = "tests";
};

[[nodiscard]] std::unique_ptr<Reporter> make_reporter(std::ostream& out,
                                                      const ReporterSettings& settings);

// One JSON object per line and event; listing gives one object per test.
[[nodiscard]] std::unique_ptr<Reporter> make_json_reporter(std::ostream& out,
                                                           const ReporterSettings& settings);

// One JUnit XML document, written when the run ends. Listing falls back to the
// pretty format's lines, which a person reads.
[[nodiscard]] std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out,
                                                            const ReporterSettings& settings);

}  // namespace harness::detail
