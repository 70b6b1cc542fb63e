#pragma once

// The one stream of a listing's or a run's events, fanned out to every
// listener in order: the tally first, then the listeners it was given. The
// reporter feeds it through RunObserver, on its one thread.

#include <chrono>
#include <memory>
#include <vector>

#include "events/listener.hpp"
#include "events/tally.hpp"
#include "plan/plan.hpp"
#include "run/runner.hpp"

namespace harness::detail {

class EventStream final : public RunObserver {
public:
    EventStream(std::vector<std::unique_ptr<Listener>> listeners, bool keep_successes,
                std::chrono::milliseconds long_running_notice);

    // A listing of `plan`, from first test to count.
    void list(const Plan& plan);

    // The run of `plan`'s tests begins; `plan` outlives the run.
    void run_start(const Plan& plan, std::optional<std::uint64_t> shuffle_seed);
    void test_started(const PlannedTest& test) override;
    void test_running_long(const PlannedTest& test) override;
    void test_finished(const PlannedTest& test, TestResult result) override;
    // Kept for the closing summary, which shows each.
    void failed_outside_tests(const std::string& failure) override;
    // Tells every listener the run is over; returns the tally's record.
    const RunSummary& run_finish(std::chrono::nanoseconds elapsed);

    void flush() override;
    // Closes every listener's own output; the first reason one was lost.
    [[nodiscard]] std::optional<std::string> close_outputs();
    // True once any listener lost its output.
    [[nodiscard]] bool stop_requested() override;

private:
    template <class Event>
    void emit(Event event) {
        event(tally_);
        for (const auto& listener : listeners_) {
            event(*listener);
        }
    }

    Tally tally_;
    const std::vector<std::unique_ptr<Listener>> listeners_;
    const Plan* plan_ = nullptr;
    std::vector<bool> started_;  // by position in the plan
    const std::chrono::milliseconds long_running_notice_;
};

}  // namespace harness::detail
