/*
 * Builds up the run's summary one result at a time, then completes it when the run closes. Entries
 * point at the test descriptors, which must outlive the summary, but hold their own copy of the
 * output.
 */
#include "events/tally.hpp"

namespace harness::detail {

void Tally::test_result(const TestDescriptor& test, const TestResult& result) {
    Counts& counts = record_.counts;
    switch (result.status) {
        case Verdict::Passed:
            ++counts.passed;
            if (keep_successes_) {
                record_.successes.push_back({&test, result.output});
            }
            break;
        case Verdict::Failed:
            ++counts.failed;
            record_.failures.push_back({&test, result.output});
            break;
        case Verdict::Ignored:
            ++counts.ignored;
            break;
    }
}

void Tally::failed_outside_tests(const std::string& failure) {
    record_.failures_outside_tests.push_back(failure);
}

const RunSummary& Tally::close(std::chrono::nanoseconds elapsed, std::size_t filtered_out,
                               std::vector<const TestDescriptor*> not_started) {
    record_.elapsed = elapsed;
    record_.counts.filtered_out = filtered_out;
    // Adds to the running count, so close may be called only once per run. With 2 ignored and 3
    // not started, it becomes 5. The size must be read before the move below.
    record_.counts.ignored += not_started.size();
    record_.not_started = std::move(not_started);
    return record_;
}

}  // namespace harness::detail
