#pragma once

// The events of a listing and of a run, and the interface of everything that
// hears them: each report format, the log file and the tally. The run calls
// every listener from the main thread only, in the order the events happen.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <harness/descriptor.hpp>

#include "execute/result.hpp"
#include "plan/plan.hpp"

namespace harness::detail {

struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
};

// A finished test as the closing sections show it.
struct SectionEntry {
    const TestDescriptor* test;
    std::string output;
};

// What a whole run came to, handed to every listener when it ends.
struct RunSummary {
    Counts counts;
    std::vector<SectionEntry> failures;   // in completion order
    std::vector<SectionEntry> successes;  // kept only when the report shows them
    // Planned but never started, because the run stopped early (--fail-fast,
    // or a report that could no longer be written). Counted as ignored, so
    // the counts add up to the number of tests the header announced.
    std::vector<const TestDescriptor*> not_started;
    // Checks that failed while no test ran, each saying where.
    std::vector<std::string> failures_outside_tests;
    std::chrono::nanoseconds elapsed{};

    // Whether the run failed: a test did, or a check outside them.
    [[nodiscard]] bool failed() const {
        return counts.failed != 0 || !failures_outside_tests.empty();
    }
};

// What an ignored test's report says about why: the reason the test gave
// when it ended itself as ignored (none when empty), else the message of its
// descriptor.
[[nodiscard]] inline std::optional<std::string_view> ignore_reason(const TestDescriptor& test,
                                                                   const TestResult& result) {
    if (result.skip_reason) {
        return result.skip_reason->empty() ? std::nullopt
                                           : std::optional<std::string_view>(*result.skip_reason);
    }
    return test.ignore_message;
}

// Every hook does nothing unless a listener says otherwise, so a listener
// names only the events it cares about.
class Listener {
public:
    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    virtual ~Listener() = default;

    // Listing: one call per selected test in start order, then the count.
    virtual void list_test(const TestDescriptor& /*test*/) {}
    virtual void list_finish(std::size_t /*tests*/) {}

    // The planned tests in start order, just before run_start, for a report
    // that shows them by suite.
    virtual void run_plan(std::span<const PlannedTest> /*tests*/) {}
    virtual void run_start(std::size_t /*tests*/, std::optional<std::uint64_t> /*shuffle_seed*/) {}
    virtual void test_start(const TestDescriptor& /*test*/) {}
    virtual void test_running_long(const TestDescriptor& /*test*/,
                                   std::chrono::milliseconds /*threshold*/) {}
    virtual void test_result(const TestDescriptor& /*test*/, const TestResult& /*result*/) {}
    virtual void run_finish(const RunSummary& /*record*/) {}

    // Pushes what was written so far to its destination.
    virtual void flush() {}
    // True once a write of this listener's failed: a report nobody can read
    // is not worth running more tests for.
    [[nodiscard]] virtual bool output_lost() const { return false; }
    // Called once, last: writes out what is left of an output the listener
    // owns, and says why it was lost if it was.
    [[nodiscard]] virtual std::optional<std::string> close_output() { return std::nullopt; }
};

}  // namespace harness::detail
