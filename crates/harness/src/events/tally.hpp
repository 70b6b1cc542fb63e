#pragma once

// The listener that counts results and keeps what the closing sections
// show: every failure, and every success when successes are shown.

#include "events/listener.hpp"

namespace harness::detail {

class Tally final : public Listener {
public:
    explicit Tally(bool keep_successes) : keep_successes_(keep_successes) {}

    void test_result(const TestDescriptor& test, const TestResult& result) override;
    void failed_outside_tests(const std::string& failure);

    // The record of the run, with its time, the number of tests the plan
    // left out and the planned tests that never started.
    [[nodiscard]] const RunSummary& close(std::chrono::nanoseconds elapsed,
                                          std::size_t filtered_out,
                                          std::vector<const TestDescriptor*> not_started);

private:
    const bool keep_successes_;
    RunSummary record_;
};

}  // namespace harness::detail
