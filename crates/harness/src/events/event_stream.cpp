/*
 * Fans events out to the tally and the listeners, and remembers which planned tests have started.
 * run_start must come before test_started and run_finish, since it stores the plan and sizes the
 * started_ flags both rely on. At the end, the tests whose flag is still false go into the summary
 * as not started.
 */
#include "events/event_stream.hpp"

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

void EventStream::run_start(const Plan& plan, std::optional<std::uint64_t> shuffle_seed) {
    plan_ = &plan;
    // Clears the flags of an earlier run as well as sizing them for this plan.
    started_.assign(plan.tests.size(), false);
    emit([&](Listener& l) { l.run_plan(plan.tests); });
    emit([&](Listener& l) { l.run_start(plan.tests.size(), shuffle_seed); });
}

void EventStream::test_started(const PlannedTest& test) {
    // The index is the distance from the first planned test, so test must be a reference into the
    // plan's own vector; a copy would give a meaningless index. The third element gives 2.
    started_[static_cast<std::size_t>(&test - plan_->tests.data())] = true;
    emit([&](Listener& l) { l.test_start(*test.test); });
}

void EventStream::test_running_long(const PlannedTest& test) {
    emit([&](Listener& l) { l.test_running_long(*test.test, long_running_notice_); });
}

void EventStream::test_finished(const PlannedTest& test, TestResult result) {
    emit([&](Listener& l) { l.test_result(*test.test, result); });
}

void EventStream::failed_outside_tests(const std::string& failure) {
    // Goes to the tally alone: listeners learn of it from the summary in run_finish.
    tally_.failed_outside_tests(failure);
}

const RunSummary& EventStream::run_finish(std::chrono::nanoseconds elapsed) {
    std::vector<const TestDescriptor*> not_started;
    // Walks in plan order, so the list keeps the start order rather than the order of completion.
    for (std::size_t i = 0; i < started_.size(); ++i) {
        if (!started_[i]) {
            not_started.push_back(plan_->tests[i].test);
        }
    }
    const RunSummary& record = tally_.close(elapsed, plan_->filtered_out, std::move(not_started));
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

std::optional<std::string> EventStream::close_outputs() {
    std::optional<std::string> first;
    for (const auto& listener : listeners_) {
        // Closes every listener even after one reports a loss, so the others still write out what
        // they hold; later reasons are dropped.
        auto lost = listener->close_output();
        if (lost && !first) {
            first = std::move(lost);
        }
    }
    return first;
}

bool EventStream::stop_requested() {
    return std::ranges::any_of(listeners_, [](const auto& l) { return l->output_lost(); });
}

}  // namespace harness::detail
