#include "run/runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <harness/harness.hpp>

#include "capture/capture.hpp"

namespace harness::detail {
namespace {

// What every test of the table checks of the run it is in. Set by the test
// before each run.
std::mutex g_mutex;
std::set<std::string, std::less<>> g_reported;  // starts the observer heard
std::thread::id g_main_thread;
bool g_one_thread = false;

// Fails when it runs on the main thread, or, with one thread, before the
// main thread has reported its start.
TestOutcome checks_its_run() {
    if (std::this_thread::get_id() == g_main_thread) {
        return std::unexpected(std::string("ran on the main thread"));
    }
    const std::lock_guard lock(g_mutex);
    if (g_one_thread && !g_reported.contains(harness::current_test_name())) {
        return std::unexpected(std::string("started before its start was reported"));
    }
    return {};
}

// Records every event, on the thread it arrives on.
class Recorder final : public RunObserver {
public:
    explicit Recorder(bool stop_after_first) : stop_after_first_(stop_after_first) {}

    void test_started(const PlannedTest& test) override {
        on_main_thread();
        {
            const std::lock_guard lock(g_mutex);
            g_reported.emplace(test.test->name);
        }
        events.push_back("started " + std::string(test.test->name));
    }
    void test_running_long(const PlannedTest& /*test*/) override { on_main_thread(); }
    void test_finished(const PlannedTest& test, TestResult result) override {
        on_main_thread();
        events.push_back((result.status == Verdict::Passed ? "passed " : "failed ") +
                         std::string(test.test->name));
        ++finished;
    }
    void failed_outside_tests(const std::string& failure) override {
        on_main_thread();
        outside.push_back(failure);
    }
    void flush() override { on_main_thread(); }
    bool stop_requested() override { return stop_after_first_ && finished != 0; }

    std::vector<std::string> events;
    std::vector<std::string> outside;
    std::size_t finished = 0;

private:
    static void on_main_thread() { EXPECT_EQ(std::this_thread::get_id(), g_main_thread); }

    bool stop_after_first_;
};

TestOutcome fails() {
    return std::unexpected(std::string("failed"));
}

struct Table {
    explicit Table(std::size_t count, TestFunction function = &checks_its_run) {
        names.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back("test_" + std::to_string(1000 + i));
        }
        descriptors.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            descriptors[i].name = names[i];
            descriptors[i].function = function;
            planned.push_back({&descriptors[i], false});
        }
    }
    std::vector<std::string> names;
    std::vector<TestDescriptor> descriptors;
    std::vector<PlannedTest> planned;
};

TEST(RunTests, RunsEveryTestOnceOffTheMainThread) {
    struct Case {
        std::size_t threads;
        std::size_t tests;
    };
    for (const Case c : {Case{1, 1}, Case{1, 200}, Case{2, 200}, Case{8, 200}, Case{8, 3}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.tests << " tests");
        g_main_thread = std::this_thread::get_id();
        g_one_thread = c.threads == 1;
        g_reported.clear();
        const Table table(c.tests);
        Recorder recorder(false);
        RunSettings settings;
        settings.threads = c.threads;
        settings.processors = 4;
        {
            const CaptureScope capture;
            run_tests(table.planned, settings, recorder);
        }
        std::multiset<std::string> seen(recorder.events.begin(), recorder.events.end());
        for (const std::string& name : table.names) {
            EXPECT_EQ(seen.count("started " + name), 1u) << name;
            EXPECT_EQ(seen.count("passed " + name), 1u) << name;
        }
        if (c.threads == 1) {
            // One at a time, in start order.
            for (std::size_t i = 0; i < c.tests; ++i) {
                EXPECT_EQ(recorder.events[2 * i], "started " + table.names[i]);
                EXPECT_EQ(recorder.events[2 * i + 1], "passed " + table.names[i]);
            }
        }
    }
}

// After the first failure with --fail-fast no test starts, but those already
// running on other threads; a stop the observer asks for, with one thread,
// starts none after the result it follows.
TEST(RunTests, StartsNoTestAfterAStop) {
    struct Case {
        const char* title;
        std::size_t threads;
        bool fail_fast;
        std::size_t at_most;
    };
    const Case cases[] = {
        {"--fail-fast, one thread", 1, true, 1},
        {"--fail-fast, four threads", 4, true, 4},
        {"the observer's stop, one thread", 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        g_main_thread = std::this_thread::get_id();
        const Table table(100, &fails);
        Recorder recorder(!c.fail_fast);
        RunSettings settings;
        settings.threads = c.threads;
        settings.processors = 4;
        settings.fail_fast = c.fail_fast;
        {
            const CaptureScope capture;
            run_tests(table.planned, settings, recorder);
        }
        EXPECT_GE(recorder.finished, 1u);
        EXPECT_LE(recorder.finished, c.at_most);
        EXPECT_EQ(recorder.events.size(), 2 * recorder.finished);
    }
}

// Runs `table` on `threads` threads of four processors, as a run in process
// does: inside a capture scope.
void run_captured(const Table& table, std::size_t threads, Recorder& recorder) {
    RunSettings settings;
    settings.threads = threads;
    settings.processors = 4;
    const CaptureScope capture;
    run_tests(table.planned, settings, recorder);
}

// Tests that wait, up to a generous bound, for g_expected of them to run at
// once: they pass only if the pool ran them together.
std::atomic<std::size_t> g_arrived{0};
std::atomic<std::size_t> g_expected{0};

TestOutcome waits_for_the_others() {
    g_arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_arrived.load() < g_expected.load()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return std::unexpected(std::string("ran without the others"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// No slow test waits to start while a thread could run it: not after quick
// tests (which do not make the pool grow by themselves), and not when there
// are as many slow tests as threads.
TEST(RunTests, RunsSlowTestsAtOnceWhileThreadsAreFree) {
    struct Case {
        std::size_t quick;
        std::size_t slow;
        std::size_t threads;
    };
    for (const Case c : {Case{20, 2, 4}, Case{0, 64, 64}, Case{100, 8, 8}}) {
        SCOPED_TRACE(testing::Message() << c.quick << " quick, then " << c.slow << " slow on "
                                        << c.threads << " threads");
        g_main_thread = std::this_thread::get_id();
        g_one_thread = false;
        g_arrived = 0;
        g_expected = c.slow;
        Table table(c.quick + c.slow);
        for (std::size_t i = c.quick; i < table.descriptors.size(); ++i) {
            table.descriptors[i].function = &waits_for_the_others;
        }
        Recorder recorder(false);
        run_captured(table, c.threads, recorder);
        EXPECT_EQ(
            std::ranges::count_if(recorder.events,
                                  [](const std::string& e) { return e.starts_with("passed"); }),
            static_cast<std::ptrdiff_t>(c.quick + c.slow));
    }
}

// How many tests of the kind below run at once, and the most that did.
std::atomic<std::size_t> g_running{0};
std::atomic<std::size_t> g_peak{0};

void count_in() {
    const std::size_t now = g_running.fetch_add(1) + 1;
    for (std::size_t peak = g_peak.load();
         now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
}

// A test that sleeps: it holds a thread but no processor.
TestOutcome sleeps() {
    count_in();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_running.fetch_sub(1);
    return {};
}

// A test that computes for 20 ms of its thread's processor time.
TestOutcome computes() {
    count_in();
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (timespec now = start;
         (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) < 20'000'000L;
         clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now)) {
    }
    g_running.fetch_sub(1);
    return {};
}

// A watch that hears every test, as an executor's does.
class CountingWatch final : public TestWatch {
public:
    void started(std::size_t /*index*/) override { ++started_count; }
    void finished(std::size_t /*index*/, const TestResult& result) override {
        if (result.status == Verdict::Passed) {
            ++passed;
        }
    }
    [[nodiscard]] bool stop_requested() const override { return false; }

    std::atomic<std::size_t> started_count{0};
    std::atomic<std::size_t> passed{0};
};

std::size_t passed_of(const Recorder& recorder) {
    return static_cast<std::size_t>(std::ranges::count_if(
        recorder.events, [](const std::string& e) { return e.starts_with("passed"); }));
}

// Where the thread count was not given, tests that wait do not hold the
// processors: the pool runs more of them at once than there are threads, in
// a watched run (an executor's) as in a reported one. A count that was
// given is a limit, waiting or not.
TEST(RunTests, PassesTheThreadCountByTheTestsThatWaitUnlessItWasGiven) {
    struct Case {
        const char* title;
        bool exact;
        bool watched;
    };
    for (const Case c :
         {Case{"reported", false, false}, Case{"watched", false, true},
          Case{"given, reported", true, false}, Case{"given, watched", true, true}}) {
        SCOPED_TRACE(c.title);
        g_main_thread = std::this_thread::get_id();
        g_one_thread = false;
        g_running = 0;
        g_peak = 0;
        // Waiting tests that pass only together, or sleepers under a limit.
        g_arrived = 0;
        g_expected = 6;
        Table table(c.exact ? 40 : 6, c.exact ? &sleeps : &waits_for_the_others);
        Recorder recorder(false);
        CountingWatch watch;
        RunSettings settings;
        settings.threads = 2;
        settings.exact_threads = c.exact;
        settings.processors = 4;
        settings.hand_off_each_start = false;
        settings.watch = c.watched ? &watch : nullptr;
        {
            const CaptureScope capture;
            run_tests(table.planned, settings, recorder);
        }
        const std::size_t passed = c.watched ? watch.passed.load() : passed_of(recorder);
        EXPECT_EQ(passed, table.planned.size());
        if (c.exact) {
            EXPECT_LE(g_peak.load(), 2u);
        }
    }
}

// Once the tests that waited are done, the workers beyond the thread count
// stop: tests that compute after them run no more at once than the count
// (one more, for a look that misjudged a test on a busy machine).
TEST(RunTests, ShrinksBackOnceTheTestsNoLongerWait) {
    g_main_thread = std::this_thread::get_id();
    g_one_thread = false;
    g_arrived = 0;
    g_expected = 4;
    Table table(4 + 12, &computes);
    for (std::size_t i = 0; i < 4; ++i) {
        table.descriptors[i].function = &waits_for_the_others;
    }
    // Counted from the sixth test that computes on.
    for (std::size_t i = 4; i < 10; ++i) {
        table.descriptors[i].function = [] {
            const TestOutcome outcome = computes();
            g_peak = 0;
            return outcome;
        };
    }
    g_running = 0;
    g_peak = 0;
    Recorder recorder(false);
    RunSettings settings;
    settings.threads = 1;
    settings.exact_threads = false;
    settings.processors = 4;
    settings.hand_off_each_start = false;
    {
        const CaptureScope capture;
        run_tests(table.planned, settings, recorder);
    }
    EXPECT_EQ(passed_of(recorder), table.planned.size());
    EXPECT_LE(g_peak.load(), 2u);
}

// A check that fails as a worker ends, after its last test, when no test
// runs: the observer hears of it after the last result.
TestOutcome fails_as_its_thread_ends() {
    struct FailsWhenDestroyed {
        FailsWhenDestroyed() = default;
        FailsWhenDestroyed(const FailsWhenDestroyed&) = delete;
        FailsWhenDestroyed& operator=(const FailsWhenDestroyed&) = delete;
        ~FailsWhenDestroyed() { add_failure("as the thread ended"); }
    };
    thread_local FailsWhenDestroyed cleanup;
    (void)&cleanup;
    return {};
}

TEST(RunTests, ReportsAFailureOutsideTheTestsAfterTheLastResult) {
    for (const std::size_t threads : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        g_main_thread = std::this_thread::get_id();
        g_one_thread = false;
        Table table(2);
        table.descriptors[0].function = &fails_as_its_thread_ends;
        Recorder recorder(false);
        run_captured(table, threads, recorder);
        EXPECT_EQ(recorder.finished, 2u);
        ASSERT_EQ(recorder.outside.size(), 1u);
        EXPECT_TRUE(recorder.outside[0].starts_with("a check failed while no test ran, on "));
        EXPECT_TRUE(recorder.outside[0].ends_with(":\nas the thread ended"));
    }
}

}  // namespace
}  // namespace harness::detail
