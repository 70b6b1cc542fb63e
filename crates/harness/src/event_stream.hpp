#pragma once

// The one stream of a listing's or a run's events, fanned out to every
// listener in order: the tally first, then the listeners it was given. The
// run loop feeds it through RunObserver, on the main thread; only when the
// process ends under its tests does another thread take it over (seize).

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "listener.hpp"
#include "plan.hpp"
#include "runner.hpp"
#include "tally.hpp"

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
    const RunRecord& run_finish(std::chrono::nanoseconds elapsed);

    void flush() override;
    // Closes every listener's own output; the first reason one was lost.
    [[nodiscard]] std::optional<std::string> close_outputs();
    // True once any listener lost its output.
    [[nodiscard]] bool stop_requested() override;

    // For a thread that ends the process while tests run: waits, up to
    // `patience`, until the main thread is between two events, and from then
    // on stops the main thread at its next one, for good. False when the main
    // thread did not come out in time; the stream is then not to be used.
    [[nodiscard]] bool seize(std::chrono::milliseconds patience);
    // Once seized: `test`, which the pool will never report, ended thus.
    void test_died(const TestDescriptor& test, const TestResult& result);
    // Once seized: the run's end, as run_finish.
    const RunRecord& finish_seized(std::chrono::nanoseconds elapsed);

private:
    // Marks the main thread as inside the stream for the life of one event.
    class Dispatch;

    const RunRecord& finish(std::chrono::nanoseconds elapsed);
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
    // The main thread is inside the stream; another thread has seized it.
    std::atomic<bool> inside_{false};
    std::atomic<bool> seized_{false};
};

}  // namespace harness::detail
