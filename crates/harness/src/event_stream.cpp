/*
 * Passes each event of a listing or run to the tally and then to the listeners, in their given
 * order. PlannedTest is unwrapped to its descriptor on the way. The end of a run differs: the
 * tally is closed first, and the record it returns is what the listeners receive.
 */
#include "event_stream.hpp"

#include <algorithm>

namespace harness::detail {

EventStream::EventStream(std::vector<std::unique_ptr<Listener>> listeners, bool keep_successes,
                         std::chrono::milliseconds long_running_notice)
    : tally_(keep_successes),
      listeners_(std::move(listeners)),
      long_running_notice_(long_running_notice) {}

void EventStream::list(const Plan& plan) {
    for (const PlannedTest& planned : plan.tests) {
        emit([&](Listener& l) { l.list_test(*planned.test); });
    }
    emit([&](Listener& l) { l.list_finish(plan.tests.size()); });
}

void EventStream::run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) {
    emit([&](Listener& l) { l.run_start(tests, shuffle_seed); });
}

void EventStream::test_started(const PlannedTest& test) {
    emit([&](Listener& l) { l.test_start(*test.test); });
}

void EventStream::test_running_long(const PlannedTest& test) {
    emit([&](Listener& l) { l.test_running_long(*test.test, long_running_notice_); });
}

void EventStream::test_finished(const PlannedTest& test, TestResult result) {
    emit([&](Listener& l) { l.test_result(*test.test, result); });
}

const RunRecord& EventStream::run_finish(std::chrono::nanoseconds elapsed,
                                         std::size_t filtered_out) {
    // Must precede the loop, because closing fills in the elapsed time and the filtered count that
    // listeners read from the record.
    const RunRecord& record = tally_.close(elapsed, filtered_out);
    for (const auto& listener : listeners_) {
        listener->run_finish(record);
    }
    return record;
}

void EventStream::flush() {
    for (const auto& listener : listeners_) {
        listener->flush();
    }
}

bool EventStream::stop_requested() {
    // Asks only the given listeners, not the tally, and stops at the first that lost its output.
    return std::ranges::any_of(listeners_, [](const auto& l) { return l->output_lost(); });
}

}  // namespace harness::detail
