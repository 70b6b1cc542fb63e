/*
 * Checks the exact text that the pretty and terse reporters write. Each test builds a reporter
 * over a string stream, calls its events by hand in the order a run could, and compares everything
 * written so far. No test body runs and no threads start: results and records are made up, and the
 * multithreaded setting only selects the layout.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "reporters/reporter.hpp"

namespace harness::detail {
namespace {

// Gives the descriptors a function to point at; no test here calls it.
TestOutcome nothing() {
    return {};
}

constexpr TestDescriptor make(std::string_view name) {
    TestDescriptor d;
    d.name = name;
    d.function = &nothing;
    return d;
}

// Constants at namespace scope, so the pointers that section entries keep to them stay valid.
constexpr TestDescriptor kFirst = make("first");
constexpr TestDescriptor kSecond = make("second");

TestResult result(Verdict status, std::string output = {}) {
    TestResult r;
    r.status = status;
    r.output = std::move(output);
    return r;
}

struct Reporting {
    explicit Reporting(const ReportSettings& settings) : reporter(make_reporter(out, settings)) {}
    // Declared before the reporter, which is built on this stream and must be destroyed before it.
    std::ostringstream out;
    std::unique_ptr<Reporter> reporter;
};

ReportSettings pretty(bool multithreaded) {
    ReportSettings s;
    s.multithreaded = multithreaded;
    return s;
}

TEST(PrettyReporter, OneThreadStartsTheLineWhenTheTestStarts) {
    Reporting r(pretty(false));
    r.reporter->test_start(kFirst);
    EXPECT_EQ(r.out.str(), "test first ... ");
    r.reporter->test_result(kFirst, result(Verdict::Passed));
    EXPECT_EQ(r.out.str(), "test first ... ok\n");
}

TEST(PrettyReporter, SeveralThreadsWriteTheWholeLineAtTheEnd) {
    Reporting r(pretty(true));
    r.reporter->test_start(kFirst);
    r.reporter->test_start(kSecond);
    EXPECT_EQ(r.out.str(), "");
    // The second test finishes first, so its line comes first: lines follow the results, not the
    // starts.
    r.reporter->test_result(kSecond, result(Verdict::Failed));
    r.reporter->test_result(kFirst, result(Verdict::Passed));
    EXPECT_EQ(r.out.str(), "test second ... FAILED\ntest first ... ok\n");
}

TEST(PrettyReporter, HeaderNamesTheShuffleSeed) {
    Reporting r(pretty(true));
    r.reporter->run_start(1, std::nullopt);
    // The same reporter gets a second start, which covers the plural and the seed in one
    // comparison.
    r.reporter->run_start(2, 42);
    EXPECT_EQ(r.out.str(), "\nrunning 1 test\n\nrunning 2 tests (shuffle seed: 42)\n");
}

TEST(PrettyReporter, FailuresWithoutOutputListOnlyNames) {
    Reporting r(pretty(true));
    RunSummary record;
    // Set by hand because the failures section opens on this count, not on the list's length.
    record.counts.failed = 2;
    record.failures = {{&kSecond, ""}, {&kFirst, ""}};
    r.reporter->run_finish(record);
    EXPECT_EQ(r.out.str(),
              "\nfailures:\n\nfailures:\n    first\n    second\n\n"
              "test result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.00s\n\n");
}

TEST(PrettyReporter, FailuresShowOutputInCompletionOrderAndNamesSorted) {
    Reporting r(pretty(true));
    RunSummary record;
    record.counts.failed = 2;
    // Listed second before first: the outputs keep that order while the names below come out
    // sorted. Each output ends in its own newline and gets one more, hence the blank line after
    // it.
    record.failures = {{&kSecond, "two\n"}, {&kFirst, "one\n"}};
    // Shown with two decimals, so 1234 ms reads "1.23s".
    record.elapsed = std::chrono::milliseconds(1234);
    r.reporter->run_finish(record);
    EXPECT_EQ(r.out.str(),
              "\nfailures:\n\n---- second stdout ----\ntwo\n\n---- first stdout ----\none\n\n"
              "\nfailures:\n    first\n    second\n\n"
              "test result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 1.23s\n\n");
}

TEST(TerseReporter, NoticeClosesTheRowOfCharacters) {
    ReportSettings settings;
    settings.format = Format::Terse;
    Reporting r(settings);
    r.reporter->run_start(2, std::nullopt);
    r.reporter->test_result(kFirst, result(Verdict::Passed));
    // The notice must begin on a new line after the row's ".", and the "i" that follows starts a
    // fresh row. Sixty seconds arrive as 60000 ms and print as "60", with no fraction.
    r.reporter->test_running_long(kSecond, std::chrono::seconds(60));
    r.reporter->test_result(kSecond, result(Verdict::Ignored));
    EXPECT_EQ(r.out.str(),
              "\nrunning 2 tests\n.\ntest second has been running for over 60 seconds\ni");
}

TEST(ConsoleReporters, ListingFormats) {
    ReportSettings terse;
    terse.format = Format::Terse;
    Reporting t(terse);
    t.reporter->list_test(kFirst);
    // The terse listing adds no closing line, whereas the pretty one below writes its totals even
    // for zero tests.
    t.reporter->list_finish(1);
    EXPECT_EQ(t.out.str(), "first: test\n");

    Reporting p(pretty(false));
    p.reporter->list_finish(0);
    EXPECT_EQ(p.out.str(), "0 tests, 0 benchmarks\n");
}

}  // namespace
}  // namespace harness::detail
