// GoogleTest's console report: a header, each suite's tests between the
// suite's opening and closing lines, and the summary. Suites run in
// executors of their own, several at once: with more than one thread each
// suite's lines are held back and written whole when the suite ends, so the
// report reads as one suite after another.

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "events/suite_failure.hpp"
#include "execute/result_details.hpp"
#include "plan/gtest_filter.hpp"
#include "reporters/gtest_report.hpp"
#include "reporters/reporter.hpp"

namespace harness::detail {
namespace {

constexpr std::string_view kGreen = "\033[0;32m";
constexpr std::string_view kRed = "\033[0;31m";
constexpr std::string_view kYellow = "\033[0;33m";
constexpr std::string_view kReset = "\033[m";

std::string counted(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    if (count != 1) {
        text += 's';
    }
    return text;
}

// " 2 FAILED TESTS": the count in two columns at least, as the summary
// ends.
std::string failed_count(std::size_t count, std::string_view noun) {
    return (count < 10 ? " " : "") + std::to_string(count) + " FAILED " + std::string(noun) +
           (count == 1 ? "\n" : "S\n");
}

std::int64_t milliseconds(std::chrono::nanoseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// ", where TypeParam = int", ", where GetParam() = 4" or both, joined by
// "and", after a name.
std::string where(const GtestName& name) {
    if (!name.type_param.empty() && !name.value_param.empty()) {
        return ", where TypeParam = " + std::string(name.type_param) +
               " and GetParam() = " + std::string(name.value_param);
    }
    if (!name.type_param.empty()) {
        return ", where TypeParam = " + std::string(name.type_param);
    }
    if (!name.value_param.empty()) {
        return ", where GetParam() = " + std::string(name.value_param);
    }
    return {};
}

struct Suite {
    std::string_view name;
    std::string_view type_param;
    std::size_t planned = 0;   // its tests in the plan
    std::size_t runnable = 0;  // of them, those that run
    std::size_t reported = 0;
    bool opened = false;
    std::chrono::nanoseconds elapsed{};
    std::string held{};  // its lines, until it ends, with several threads
};

class GtestConsoleReporter final : public Reporter {
public:
    GtestConsoleReporter(std::ostream& out, const ReportSettings& settings)
        : Reporter(out, settings), console_(settings.gtest.value_or(GtestConsole{})) {}

    void list_test(const TestDescriptor& test) override;
    void list_finish(std::size_t /*tests*/) override {}
    void run_plan(std::span<const PlannedTest> tests) override;
    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override;
    void test_start(const TestDescriptor& test) override;
    void test_result(const TestDescriptor& test, const TestResult& result) override;
    void run_finish(const RunSummary& record) override;

private:
    [[nodiscard]] bool disabled(const TestDescriptor& test) const {
        return test.ignored && !console_.run_disabled;
    }
    [[nodiscard]] std::string tag(std::string_view color, std::string_view text) const {
        return settings_.color ? std::string(color) + std::string(text) + std::string(kReset)
                               : std::string(text);
    }
    [[nodiscard]] std::string time(std::chrono::nanoseconds elapsed, std::string_view after) const {
        return console_.print_time
                   ? " (" + std::to_string(milliseconds(elapsed)) + " ms" + std::string(after) + ")"
                   : std::string();
    }
    // A whole line in yellow, as GoogleTest writes its notes.
    void note(const std::string& text) { out_ << tag(kYellow, text + "\n"); }
    // A suite's lines go straight out with one thread, else wait for its end.
    void emit(Suite& suite, const std::string& text) {
        if (settings_.multithreaded) {
            suite.held += text;
        } else {
            out_ << text;
        }
    }
    // The suite's opening line the first time, then the test's RUN line.
    [[nodiscard]] std::string run_line(Suite& suite, const TestDescriptor& test);
    [[nodiscard]] std::string result_lines(Suite& suite, const TestDescriptor& test,
                                           const TestResult& result);
    void close_suite(Suite& suite);
    // A test the run stopped before: counted as reported, and its lines.
    [[nodiscard]] std::string stopped_lines(Suite& suite, const TestDescriptor& test);
    void write_summary(const RunSummary& record);

    const GtestConsole console_;
    std::vector<Suite> suites_;
    std::unordered_map<const TestDescriptor*, std::size_t> suite_of_;
    std::size_t runnable_ = 0;
    std::size_t runnable_suites_ = 0;
    std::size_t disabled_ = 0;
    std::size_t passed_ = 0;
    // By position in the plan, so the summary lists them in its order.
    std::unordered_map<const TestDescriptor*, std::size_t> position_;
    std::vector<std::pair<std::size_t, std::string>> failed_;
    std::vector<std::pair<std::size_t, std::string>> skipped_;
    std::string_view listed_suite_;
    bool listed_any_ = false;
};

// A parameter as the listing shows it: its first 250 bytes and "..." when it
// is longer, as GoogleTest lists them; reports and result lines show it whole.
std::string listed_param(std::string_view param) {
    constexpr std::size_t kListedLength = 250;
    if (param.size() <= kListedLength) {
        return std::string(param);
    }
    return std::string(param.substr(0, kListedLength)) + "...";
}

void GtestConsoleReporter::list_test(const TestDescriptor& test) {
    const GtestName name = gtest_name(test);
    if (!listed_any_ || name.suite != listed_suite_) {
        out_ << name.suite << '.';
        if (!name.type_param.empty()) {
            out_ << "  # TypeParam = " << listed_param(name.type_param);
        }
        out_ << '\n';
        listed_suite_ = name.suite;
        listed_any_ = true;
    }
    out_ << "  " << name.test;
    if (!name.value_param.empty()) {
        out_ << "  # GetParam() = " << listed_param(name.value_param);
    }
    out_ << '\n';
}

void GtestConsoleReporter::run_plan(std::span<const PlannedTest> tests) {
    std::unordered_map<std::string_view, std::size_t> index;
    for (const PlannedTest& planned : tests) {
        const GtestName name = gtest_name(*planned.test);
        const auto [at, added] = index.try_emplace(name.suite, suites_.size());
        if (added) {
            suites_.push_back({.name = name.suite, .type_param = name.type_param});
        }
        Suite& suite = suites_[at->second];
        suite_of_[planned.test] = at->second;
        position_[planned.test] = position_.size();
        ++suite.planned;
        if (disabled(*planned.test)) {
            ++disabled_;
        } else {
            ++suite.runnable;
            ++runnable_;
        }
    }
    for (const Suite& suite : suites_) {
        runnable_suites_ += suite.runnable != 0 ? 1 : 0;
    }
}

void GtestConsoleReporter::run_start(std::size_t /*tests*/,
                                     std::optional<std::uint64_t> shuffle_seed) {
    const std::size_t iteration = ++*console_.iteration;
    if (console_.repeat_count != 1) {
        out_ << "\nRepeating all tests (iteration " << iteration << ") . . .\n\n";
    }
    if (console_.brief) {
        return;
    }
    // A note of the filter every run has unless told otherwise says nothing.
    if (console_.filter && *console_.filter != kEveryTest) {
        note("Note: Google Test filter = " + *console_.filter);
    }
    if (console_.total_shards != 0) {
        note("Note: This is test shard " + std::to_string(console_.shard_index + 1) + " of " +
             std::to_string(console_.total_shards) + ".");
    }
    if (shuffle_seed) {
        note("Note: Randomizing tests' orders with a seed of " + std::to_string(*shuffle_seed) +
             " .");
    }
    out_ << tag(kGreen, "[==========] ") << "Running " << counted(runnable_, "test") << " from "
         << counted(runnable_suites_, "test suite") << ".\n";
    // The global environment is set up once for all repetitions.
    if (iteration == 1) {
        out_ << tag(kGreen, "[----------] ") << "Global test environment set-up.\n";
    }
}

std::string GtestConsoleReporter::run_line(Suite& suite, const TestDescriptor& test) {
    std::string text;
    if (!suite.opened) {
        suite.opened = true;
        text += tag(kGreen, "[----------] ") + counted(suite.runnable, "test") + " from " +
                std::string(suite.name);
        if (!suite.type_param.empty()) {
            text += ", where TypeParam = " + std::string(suite.type_param);
        }
        text += '\n';
    }
    if (!disabled(test)) {
        text += tag(kGreen, "[ RUN      ] ") + std::string(test.name) + "\n";
    }
    return text;
}

void GtestConsoleReporter::test_start(const TestDescriptor& test) {
    Suite& suite = suites_[suite_of_.at(&test)];
    // With several threads the RUN line waits for the result, so that each
    // test's lines stay together.
    if (!console_.brief && !settings_.multithreaded && !disabled(test)) {
        emit(suite, run_line(suite, test));
    }
}

std::string GtestConsoleReporter::result_lines(Suite& suite, const TestDescriptor& test,
                                               const TestResult& result) {
    std::string text;
    if (disabled(test)) {
        if (!console_.brief && suite.runnable != 0) {
            text += run_line(suite, test) + tag(kYellow, "[ DISABLED ] ") + std::string(test.name) +
                    "\n";
        }
        return text;
    }
    if (!console_.brief && settings_.multithreaded) {
        text += run_line(suite, test);
    }
    text += result.output;
    // A skip whose position the test gave is shown as a failure is: where,
    // then its message (an empty line for none); also after a failure, which
    // decided the result.
    const ResultDetails details = decode_details(result.details);
    if (!details.skip_position.empty() &&
        (result.status == Verdict::Failed || result.skip_reason)) {
        if (!text.empty() && !text.ends_with('\n')) {
            text += '\n';
        }
        text += details.skip_position + ": Skipped\n" +
                (result.status == Verdict::Failed ? details.skip_after_failure
                                                  : result.skip_reason.value_or("")) +
                "\n";
    } else if (result.output.empty() && result.status == Verdict::Ignored && result.skip_reason &&
               !result.skip_reason->empty()) {
        text += *result.skip_reason;
    }
    if (!text.empty() && !text.ends_with('\n')) {
        text += '\n';
    }
    const GtestName name = gtest_name(test);
    switch (result.status) {
        case Verdict::Passed:
            ++passed_;
            if (!console_.brief) {
                text += tag(kGreen, "[       OK ] ") + std::string(test.name) +
                        time(result.duration, "") + "\n";
            }
            break;
        case Verdict::Failed:
            failed_.emplace_back(position_.at(&test), std::string(test.name) + where(name));
            text += tag(kRed, "[  FAILED  ] ") + failed_.back().second + time(result.duration, "") +
                    "\n";
            break;
        case Verdict::Ignored:
            skipped_.emplace_back(position_.at(&test), test.name);
            if (!console_.brief) {
                text += tag(kGreen, "[  SKIPPED ] ") + std::string(test.name) +
                        time(result.duration, "") + "\n";
            }
            break;
    }
    return text;
}

void GtestConsoleReporter::test_result(const TestDescriptor& test, const TestResult& result) {
    Suite& suite = suites_[suite_of_.at(&test)];
    emit(suite, result_lines(suite, test, result));
    suite.elapsed += result.duration;
    if (++suite.reported == suite.planned) {
        close_suite(suite);
    }
}

void GtestConsoleReporter::close_suite(Suite& suite) {
    if (suite.opened && !console_.brief && console_.print_time) {
        emit(suite, tag(kGreen, "[----------] ") + counted(suite.runnable, "test") + " from " +
                        std::string(suite.name) + time(suite.elapsed, " total") + "\n\n");
    }
    out_ << suite.held;
    suite.held.clear();
}

std::string GtestConsoleReporter::stopped_lines(Suite& suite, const TestDescriptor& test) {
    ++suite.reported;
    if (disabled(test)) {
        return {};
    }
    skipped_.emplace_back(position_.at(&test), test.name);
    // Skipped where the test is written, as a brief report shows it too.
    std::string skip =
        std::string(test.source_file) + ":" + std::to_string(test.start_line) + ": Skipped\n\n";
    if (console_.brief) {
        return skip;
    }
    return run_line(suite, test) + skip + tag(kGreen, "[  SKIPPED ] ") + std::string(test.name) +
           time(std::chrono::nanoseconds{}, "") + "\n";
}

void GtestConsoleReporter::run_finish(const RunSummary& record) {
    // The tests the run stopped before (--gtest_fail_fast), each shown
    // skipped where its suite is, as GoogleTest goes on through them.
    std::vector<const TestDescriptor*> stopped(record.not_started.begin(),
                                               record.not_started.end());
    std::ranges::sort(stopped, {},
                      [this](const TestDescriptor* test) { return position_.at(test); });
    std::vector<std::string> lines(suites_.size());
    for (const TestDescriptor* test : stopped) {
        const std::size_t at = suite_of_.at(test);
        lines[at] += stopped_lines(suites_[at], *test);
    }
    for (std::size_t at = 0; at < suites_.size(); ++at) {
        Suite& suite = suites_[at];
        if (lines[at].empty() && suite.held.empty()) {
            continue;
        }
        emit(suite, lines[at]);
        if (suite.reported == suite.planned) {
            close_suite(suite);
        } else {
            out_ << suite.held;
            suite.held.clear();
        }
    }
    for (const std::string& failure : record.failures_outside_tests) {
        out_ << failure << (failure.ends_with('\n') ? "" : "\n");
    }
    const bool last = console_.repeat_count != 0 && *console_.iteration >= console_.repeat_count;
    if (!console_.brief && (console_.repeat_count == 1 || last)) {
        out_ << tag(kGreen, "[----------] ") << "Global test environment tear-down\n";
    }
    write_summary(record);
}

void GtestConsoleReporter::write_summary(const RunSummary& record) {
    std::ranges::sort(failed_);
    std::ranges::sort(skipped_);
    const std::size_t ran = passed_ + failed_.size() + skipped_.size();
    out_ << tag(kGreen, "[==========] ") << counted(ran, "test") << " from "
         << counted(runnable_suites_, "test suite") << " ran." << time(record.elapsed, " total")
         << "\n";
    out_ << tag(kGreen, "[  PASSED  ] ") << counted(passed_, "test") << ".\n";
    if (!skipped_.empty()) {
        out_ << tag(kGreen, "[  SKIPPED ] ") << counted(skipped_.size(), "test")
             << (console_.brief ? ".\n" : ", listed below:\n");
        for (const auto& [position, name] : skipped_) {
            if (!console_.brief) {
                out_ << tag(kGreen, "[  SKIPPED ] ") << name << '\n';
            }
        }
    }
    // The suites whose own set-up or tear-down failed, each once.
    std::vector<std::string_view> failed_suites;
    for (const std::string& failure : record.failures_outside_tests) {
        const std::optional<std::string_view> suite = failed_suite_of(failure);
        if (suite && std::ranges::find(failed_suites, *suite) == failed_suites.end()) {
            failed_suites.push_back(*suite);
        }
    }
    // In the plan's order, as one process running the suites in turn would
    // list them, whichever executor's failure came first.
    const auto suite_position = [this](std::string_view suite) {
        return static_cast<std::size_t>(std::ranges::find(suites_, suite, &Suite::name) -
                                        suites_.begin());
    };
    std::ranges::sort(failed_suites, {}, suite_position);
    const bool any_failed = !failed_.empty() || !failed_suites.empty();
    if (any_failed && !console_.brief) {
        out_ << tag(kRed, "[  FAILED  ] ") << counted(failed_.size(), "test")
             << ", listed below:\n";
        for (const auto& [position, name] : failed_) {
            out_ << tag(kRed, "[  FAILED  ] ") << name << '\n';
        }
        out_ << '\n' << failed_count(failed_.size(), "TEST");
        if (!failed_suites.empty()) {
            for (const std::string_view suite : failed_suites) {
                out_ << tag(kRed, "[  FAILED  ] ") << suite
                     << ": SetUpTestSuite or TearDownTestSuite\n";
            }
            out_ << '\n' << failed_count(failed_suites.size(), "TEST SUITE");
        }
    }
    if (disabled_ != 0) {
        if (!any_failed) {
            out_ << '\n';
        }
        out_ << tag(kYellow, "  YOU HAVE " + std::to_string(disabled_) +
                                 (disabled_ == 1 ? " DISABLED TEST\n\n" : " DISABLED TESTS\n\n"));
    }
}

}  // namespace

std::unique_ptr<Reporter> make_gtest_console_reporter(std::ostream& out,
                                                      const ReportSettings& settings) {
    return std::make_unique<GtestConsoleReporter>(out, settings);
}

}  // namespace harness::detail
