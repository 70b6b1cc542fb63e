/*
 * Keeps one process-wide FrontEndRun and applies it to the harness's runs. set_front_end_run
 * stores it; apply_front_end_run copies its choices into a configuration, and
 * make_front_end_listener wraps its observer in a listener that translates plans and results into
 * the front end's types. Because the stored value is read at each of those calls, it has to be set
 * before them to have an effect.
 */
#include "session/front_end_run.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "execute/result_details.hpp"

namespace harness::detail {
namespace {

// A function-local static is built on first use, so set_front_end_run works even when called while
// other sources' globals are still being initialized.
FrontEndRun& settled() {
    static FrontEndRun run;
    return run;
}

void tell_plan(FrontEndObserver& observer, std::span<const PlannedTest> tests) {
    std::vector<FrontEndPlanned> planned;
    planned.reserve(tests.size());
    for (const PlannedTest& test : tests) {
        planned.push_back({.name = test.test->name, .runs = !test.ignored});
    }
    observer.planned(planned);
}

FrontEndTestEnd::Verdict verdict_of(const TestResult& result) {
    switch (result.status) {
        case Verdict::Failed:
            return FrontEndTestEnd::Verdict::Failed;
        case Verdict::Ignored:
            return FrontEndTestEnd::Verdict::Skipped;
        case Verdict::Passed:
            break;
    }
    return FrontEndTestEnd::Verdict::Passed;
}

FrontEndTestEnd end_of(const TestResult& result, std::chrono::system_clock::time_point started) {
    // Results without details skip the decoding and get empty positions and properties.
    const ResultDetails details =
        result.details.empty() ? ResultDetails{} : decode_details(result.details);
    FrontEndTestEnd end{.verdict = verdict_of(result),
                        .failures = {},
                        .skip_message = result.skip_reason.value_or(""),
                        .skip_position = details.skip_position,
                        .properties = details.properties,
                        .started = started,
                        .duration = result.duration};
    if (result.status == Verdict::Failed) {
        const std::vector<std::string_view> split =
            split_failures(result.failure_message, details.failure_starts);
        // Positions are matched to failures by index, which holds only when the counts agree. With
        // three failures and two positions, all three go out without a position rather than some
        // with the wrong one.
        const bool placed = split.size() == details.failure_positions.size();
        for (std::size_t i = 0; i < split.size(); ++i) {
            end.failures.push_back(
                {.position = placed ? details.failure_positions[i] : std::string(),
                 .text = std::string(split[i])});
        }
    }
    return end;
}

// The reporter's side of the observer: the plan before each run, each
// result as it comes, the run's end.
class FrontEndListener final : public Listener {
public:
    explicit FrontEndListener(FrontEndObserver& observer) : observer_(observer) {}

    // Called again for each repetition, so the ignored tests of the previous plan are cleared
    // first. Only the presence of a key matters to test_result; the mapped value is not read.
    void run_plan(std::span<const PlannedTest> tests) override {
        not_run_.clear();
        for (const PlannedTest& test : tests) {
            if (test.ignored) {
                not_run_.emplace(test.test, true);
            }
        }
        tell_plan(observer_, tests);
    }
    void run_start(std::size_t /*tests*/, std::optional<std::uint64_t> /*seed*/) override {
        observer_.run_started();
    }
    // The start is counted back from the moment of this call: a test of 2 s reported at 12:00:05
    // is given 12:00:03. A delay before the call moves the start later by as much.
    void test_result(const TestDescriptor& test, const TestResult& result) override {
        // A test selected only to be shown as not run has no result.
        if (not_run_.contains(&test)) {
            return;
        }
        // Its start as its end and its duration give it.
        const auto started =
            std::chrono::system_clock::now() -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(result.duration);
        observer_.test_ended(test.name, end_of(result, started));
    }
    void run_finish(const RunSummary& summary) override {
        observer_.run_finished(summary.elapsed, summary.failed());
    }

private:
    FrontEndObserver& observer_;
    std::unordered_map<const TestDescriptor*, bool> not_run_;
};

}  // namespace

const FrontEndRun& front_end_run() {
    return settled();
}

// The listener holds a reference to the observer, which must outlive it.
std::unique_ptr<Listener> make_front_end_listener() {
    FrontEndObserver* observer = settled().observer;
    return observer != nullptr ? std::make_unique<FrontEndListener>(*observer) : nullptr;
}

void note_front_end_plan(std::span<const PlannedTest> tests) {
    if (FrontEndObserver* observer = settled().observer) {
        tell_plan(*observer, tests);
    }
}

void apply_front_end_run(RunConfig& config) {
    const FrontEndRun& run = settled();
    config.run.one_test_at_a_time = run.one_test_at_a_time;
    // Drops a document that the flags asked for, so this has to run after gtest_output has its
    // final value.
    if (!run.document) {
        config.gtest_output.reset();
    }
    // is_console_report reads config.report, so the report settings must be final here too. Other
    // report formats keep their capture and failure settings even when the console report is left
    // out.
    if (!run.console_report && is_console_report(config.report)) {
        config.run.capture = false;
        config.write_failures = false;
    }
}

// GoogleTest settings count as a console report whatever `format` says.
bool is_console_report(const ReportSettings& settings) {
    return settings.gtest.has_value() || settings.format == Format::Pretty ||
           settings.format == Format::Terse;
}

}  // namespace harness::detail

namespace harness {

// Replaces the whole stored value; nothing of an earlier call is merged in.
void set_front_end_run(const FrontEndRun& run) {
    detail::settled() = run;
}

}  // namespace harness
