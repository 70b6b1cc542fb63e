// A program with its own main and a listener of its own, built against the
// front end and against GoogleTest and compared test by test: what a test
// hears of its own events and reads of its suite while it runs, a failure
// a listener adds from OnTestEnd, and, in main once RUN_ALL_TESTS has
// returned, the run-wide counts and each test's result, and the run's own
// events. main's status is 0 when what it reads there is as it must be
// (whatever the tests came to), so a difference shows as an exit status.
//
// With LISTENERS_TERSE=1 the program releases the console report and
// prints the run itself, for a comparison of the two consoles.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every event this process heard, in order.
std::vector<std::string>& Heard() {
    static std::vector<std::string> events;
    return events;
}

std::string NameOf(const testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
}

// The tests between their start and their end, as the listener hears them.
std::atomic<int> g_running{0};

// The line of the failure the listener adds.
int g_listener_failure_line = 0;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

const char* Verdict(const testing::TestResult& result) {
    return result.Failed() ? "failed" : result.Skipped() ? "skipped" : "passed";
}

class Recorder : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest& /*unit*/) override {
        Heard().emplace_back("program start");
    }
    void OnTestIterationStart(const testing::UnitTest& /*unit*/, int iteration) override {
        Heard().push_back("iteration start " + std::to_string(iteration));
    }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& /*unit*/) override {
        Heard().emplace_back("environments set-up start");
    }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& /*unit*/) override {
        Heard().emplace_back("environments set-up end");
    }
    void OnTestSuiteStart(const testing::TestSuite& suite) override {
        Heard().push_back(std::string("suite start ") + suite.name());
    }
    void OnTestCaseStart(const testing::TestCase& suite) override {
        Heard().push_back(std::string("case start ") + suite.name());
    }
    void OnTestStart(const testing::TestInfo& test) override {
        g_running.fetch_add(1);
        Heard().push_back("test start " + NameOf(test));
    }
    void OnTestPartResult(const testing::TestPartResult& part) override {
        Heard().push_back("part " + std::to_string(static_cast<int>(part.type())) + " line " +
                          std::to_string(part.line_number()) + " " + part.message());
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        g_running.fetch_sub(1);
        Heard().push_back("test end " + NameOf(test) + " " + Verdict(*test.result()));
        // Counts against the test that just ended, as a leak check's does.
        if (StartsWith(test.name(), "FailsFromOnTestEnd")) {
            g_listener_failure_line = __LINE__ + 1;
            ADD_FAILURE() << "added by the listener";
        }
    }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override {
        Heard().push_back(std::string("suite end ") + suite.name());
    }
    void OnTestCaseEnd(const testing::TestCase& suite) override {
        Heard().push_back(std::string("case end ") + suite.name());
    }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& /*unit*/) override {
        Heard().emplace_back("environments tear-down start");
    }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& /*unit*/) override {
        Heard().emplace_back("environments tear-down end");
    }
    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override {
        Heard().push_back("iteration end " + std::to_string(iteration) + " failed " +
                          std::to_string(unit.failed_test_count()));
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        Heard().push_back(std::string("program end ") + (unit.Passed() ? "passed" : "failed"));
    }
};

// What LISTENERS_TERSE=1 prints in place of the console report.
class TersePrinter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        std::printf("start %s\n", NameOf(test).c_str());
    }
    void OnTestPartResult(const testing::TestPartResult& part) override {
        std::printf("part %d at line %d: %s\n", static_cast<int>(part.type()), part.line_number(),
                    part.summary());
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        std::printf("end %s %s\n", NameOf(test).c_str(), Verdict(*test.result()));
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        std::printf("%d of %d tests failed\n", unit.failed_test_count(), unit.test_to_run_count());
        std::fflush(stdout);
    }
};

// What LISTENERS_LOUD=1 adds: a listener that writes as each test starts,
// which goes to the process's standard output, never into the test's own
// captured output.
class LoudListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        std::printf("heard the start of %s\n", NameOf(test).c_str());
        std::fflush(stdout);
    }
};

// The last `count` events heard, oldest first.
std::vector<std::string> LastHeard(std::size_t count) {
    const std::vector<std::string>& all = Heard();
    const std::size_t from = all.size() > count ? all.size() - count : 0;
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

bool WasHeard(const std::string& event) {
    for (const std::string& heard : Heard()) {
        if (heard == event) {
            return true;
        }
    }
    return false;
}

// The events of one suite come in order, in the process that runs it.
TEST(HeardInOrder, HearsItsSuiteBeforeItsStart) {
    const std::vector<std::string> expected = {
        "suite start HeardInOrder", "case start HeardInOrder",
        "test start HeardInOrder.HearsItsSuiteBeforeItsStart"};
    EXPECT_EQ(LastHeard(3), expected);
}

TEST(HeardInOrder, HearsTheEndOfTheTestBefore) {
    const std::vector<std::string> expected = {
        "test end HeardInOrder.HearsItsSuiteBeforeItsStart passed",
        "test start HeardInOrder.HearsTheEndOfTheTestBefore"};
    EXPECT_EQ(LastHeard(2), expected);
}

TEST(HeardInOrder, FailsAndIsHeardAtOnce) {
    const int line = __LINE__ + 1;
    EXPECT_EQ(1, 2) << "on purpose";
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(Heard().back(), "part 1 line " + std::to_string(line) +
                                  " Expected equality of these values:\n  1\n  2\non purpose");
}

TEST(HeardInOrder, HearsAnExplicitSuccess) {
    const int line = __LINE__ + 1;
    SUCCEED() << "noted";
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(Heard().back(), "part 0 line " + std::to_string(line) + " Succeeded\nnoted");
}

TEST(HeardInOrder, SkipsWithAReason) {
    GTEST_SKIP() << "the reason";
}

TEST(HeardInOrder, HeardTheSkip) {
    EXPECT_TRUE(WasHeard("test end HeardInOrder.SkipsWithAReason skipped"));
}

TEST(HeardInOrder, FailsFromOnTestEnd) {}

TEST(HeardInOrder, HeardTheListenersFailureAfterTheEnd) {
    const std::vector<std::string> expected = {
        "test end HeardInOrder.FailsFromOnTestEnd passed",
        "part 1 line " + std::to_string(g_listener_failure_line) + " Failed\nadded by the listener",
        "test start HeardInOrder.HeardTheListenersFailureAfterTheEnd"};
    EXPECT_EQ(LastHeard(3), expected);
}

// What a test reads of itself and of its suite while it runs.
TEST(ReadWhileRunning, ItsOwnResultSoFar) {
    const testing::TestResult& result =
        *testing::UnitTest::GetInstance()->current_test_info()->result();
    EXPECT_EQ(result.total_part_count(), 0);
    RecordProperty("key", "value");
    EXPECT_EQ(result.test_property_count(), 1);
    ASSERT_GE(result.test_property_count(), 1);
    EXPECT_STREQ(result.GetTestProperty(0).key(), "key");
    EXPECT_STREQ(result.GetTestProperty(0).value(), "value");
    EXPECT_TRUE(result.Passed());
}

TEST(ReadWhileRunning, FailsAndSeesItsParts) {
    EXPECT_TRUE(false) << "first";
    const testing::TestResult& result =
        *testing::UnitTest::GetInstance()->current_test_info()->result();
    EXPECT_TRUE(result.Failed());
    EXPECT_TRUE(result.HasNonfatalFailure());
    EXPECT_FALSE(result.HasFatalFailure());
    ASSERT_GE(result.total_part_count(), 1);
    EXPECT_TRUE(result.GetTestPartResult(0).nonfatally_failed());
    EXPECT_STREQ(result.GetTestPartResult(0).file_name(), __FILE__);
}

TEST(ReadWhileRunning, ItsSuite) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    const testing::TestSuite* suite = unit.current_test_suite();
    ASSERT_NE(suite, nullptr);
    EXPECT_STREQ(suite->name(), "ReadWhileRunning");
    EXPECT_EQ(suite, unit.current_test_case());
    EXPECT_EQ(suite->total_test_count(), 5);
    EXPECT_EQ(suite->disabled_test_count(), 1);
    EXPECT_EQ(suite->test_to_run_count(), 4);
    ASSERT_NE(suite->GetTestInfo(2), nullptr);
    EXPECT_EQ(suite->GetTestInfo(2), unit.current_test_info());
    EXPECT_EQ(suite->GetTestInfo(5), nullptr);
    // The tests before it in the suite, as they ended.
    EXPECT_TRUE(suite->GetTestInfo(0)->result()->Passed());
    EXPECT_TRUE(suite->GetTestInfo(1)->result()->Failed());
    EXPECT_EQ(suite->failed_test_count(), 1);
}

TEST(ReadWhileRunning, DISABLED_NeverRuns) {}

TEST(ReadWhileRunning, TheTestInfoOfAnotherSuite) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    const testing::TestSuite* first = unit.GetTestSuite(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name(), "HeardInOrder");
    EXPECT_EQ(unit.GetTestSuite(unit.total_test_suite_count()), nullptr);
    EXPECT_STREQ(first->GetTestInfo(0)->name(), "HearsItsSuiteBeforeItsStart");
    EXPECT_TRUE(first->GetTestInfo(0)->should_run());
}

// A listener hears one test at a time, also of a suite the run may run on
// several threads (compared with the front end told it may).
class OneAtATime : public testing::TestWithParam<int> {};
TEST_P(OneAtATime, RunsAlone) {
    EXPECT_EQ(g_running.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_running.load(), 1);
}
INSTANTIATE_TEST_SUITE_P(Each, OneAtATime, testing::Range(0, 6));

using Typed = testing::Types<int, char>;
template <class T>
class OfType : public testing::Test {};
TYPED_TEST_SUITE(OfType, Typed);
TYPED_TEST(OfType, KnowsItsType) {
    const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
    ASSERT_NE(suite, nullptr);
    ASSERT_NE(suite->type_param(), nullptr);
    EXPECT_STREQ(suite->type_param(),
                 testing::UnitTest::GetInstance()->current_test_info()->type_param());
}

// What main reads once the run is over; each difference from what it must
// be, on standard error.
int Problems() {
    int problems = 0;
    const auto expect = [&](bool holds, const std::string& what) {
        if (!holds) {
            std::fprintf(stderr, "run-wide: not so: %s\n", what.c_str());
            ++problems;
        }
    };
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    int failing = 0;
    int skipping = 0;
    int disabled = 0;
    int total = 0;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        expect(unit.GetTestCase(i) == &suite, "GetTestCase is GetTestSuite");
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            const std::string name = NameOf(test);
            ++total;
            if (StartsWith(test.name(), "DISABLED_")) {
                ++disabled;
                expect(!test.should_run() && test.result()->total_part_count() == 0,
                       name + " did not run");
                continue;
            }
            expect(test.should_run(), name + " ran");
            const bool fails = StartsWith(test.name(), "Fails");
            const bool skips = StartsWith(test.name(), "Skips");
            failing += fails ? 1 : 0;
            skipping += skips ? 1 : 0;
            expect(test.result()->Failed() == fails, name + (fails ? " failed" : " did not fail"));
            expect(test.result()->Skipped() == skips,
                   name + (skips ? " skipped" : " did not skip"));
            expect(test.result()->elapsed_time() >= 0, name + " took no negative time");
        }
    }
    expect(unit.total_test_count() == total, "total_test_count " + std::to_string(total));
    expect(unit.disabled_test_count() == disabled, "disabled_test_count");
    expect(unit.reportable_disabled_test_count() == disabled, "reportable_disabled_test_count");
    expect(unit.test_to_run_count() == total - disabled, "test_to_run_count");
    expect(unit.reportable_test_count() == total, "reportable_test_count");
    expect(unit.failed_test_count() == failing, "failed_test_count " + std::to_string(failing));
    expect(unit.skipped_test_count() == skipping, "skipped_test_count");
    expect(unit.successful_test_count() == total - disabled - failing - skipping,
           "successful_test_count");
    expect(unit.total_test_suite_count() == 5, "total_test_suite_count");
    expect(unit.test_suite_to_run_count() == 5, "test_suite_to_run_count");
    expect(unit.failed_test_suite_count() == 2, "failed_test_suite_count");
    expect(unit.successful_test_suite_count() == 3, "successful_test_suite_count");
    expect(unit.Failed() && !unit.Passed(), "the run failed");
    expect(unit.start_timestamp() > 0, "the run has a start");
    expect(unit.ad_hoc_test_result().total_part_count() == 0, "nothing failed outside a test");
    expect(unit.original_working_dir()[0] == '/', "the working folder is known");
    expect(unit.current_test_info() == nullptr && unit.current_test_suite() == nullptr,
           "no test runs");
    // The run's own events, in the order they came (the tests' own come
    // where the tests ran).
    std::vector<std::string> run_events;
    for (const std::string& event : Heard()) {
        if (!StartsWith(event, "test ") && !StartsWith(event, "part ") &&
            !StartsWith(event, "suite ") && !StartsWith(event, "case ")) {
            run_events.push_back(event);
        }
    }
    const std::vector<std::string> expected = {"program start",
                                               "iteration start 0",
                                               "environments set-up start",
                                               "environments set-up end",
                                               "environments tear-down start",
                                               "environments tear-down end",
                                               "iteration end 0 failed " + std::to_string(failing),
                                               "program end failed"};
    expect(run_events == expected, "the run's events");
    return problems;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    const char* terse = std::getenv("LISTENERS_TERSE");
    if (terse != nullptr && std::strcmp(terse, "1") == 0) {
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new TersePrinter);
        return RUN_ALL_TESTS() == 0 ? 0 : 1;
    }
    if (listeners.Release(nullptr) != nullptr) {
        return 1;
    }
    listeners.Append(new Recorder);
    const char* loud = std::getenv("LISTENERS_LOUD");
    if (loud != nullptr && std::strcmp(loud, "1") == 0) {
        listeners.Append(new LoudListener);
    }
    const int status = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests)) {
        return status;
    }
    return Problems() == 0 ? 0 : 1;
}
