/*
 * Checks which failures, skips and properties end up in a TestRecord's ending, and what becomes of
 * failures no record takes. Each test opens a record on its own thread, calls the free recording
 * functions, which reach it through a thread-local pointer, and reads the ending from finish.
 * Failures from threads without a record go to process-wide lists that outlive a single test, so
 * the tests that read those lists empty them first.
 */
#include "execute/test_state.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <harness/front_end.hpp>

namespace harness::detail {
namespace {

// finish leaves out the function's own failure only if it equals the last fatal one: a fatal "a"
// that also unwinds gives "a" once, while a non-fatal "a" and a returned "a" give "a\na".
TEST(TestRecord, EndsWithEveryRecordedFailureInOrder) {
    struct Step {
        enum Kind : std::uint8_t { NonFatal, Fatal, Skip } kind;
        std::string text;
    };
    struct Case {
        const char* title;
        std::vector<Step> steps;
        std::optional<std::string> function_failure;  // how the test function ended
        std::optional<std::string> failure;
        std::optional<std::string> skip_reason;
    };
    const Case cases[] = {
        {"nothing happened", {}, std::nullopt, std::nullopt, std::nullopt},
        {"a returned failure", {}, "boom", "boom", std::nullopt},
        {"a fatal failure that unwound to the harness",
         {{Step::Fatal, "a"}},
         "a",
         "a",
         std::nullopt},
        {"a fatal failure the test swallowed",
         {{Step::Fatal, "a"}},
         std::nullopt,
         "a",
         std::nullopt},
        {"a swallowed fatal failure, then an exception",
         {{Step::Fatal, "a"}},
         "uncaught exception: x",
         "a\nuncaught exception: x",
         std::nullopt},
        {"non-fatal failures",
         {{Step::NonFatal, "a"}, {Step::NonFatal, "b"}},
         std::nullopt,
         "a\nb",
         std::nullopt},
        {"non-fatal, then fatal",
         {{Step::NonFatal, "a"}, {Step::Fatal, "b"}},
         "b",
         "a\nb",
         std::nullopt},
        {"a returned failure that repeats a non-fatal one",
         {{Step::NonFatal, "a"}},
         "a",
         "a\na",
         std::nullopt},
        {"a skip", {{Step::Skip, "later"}}, std::nullopt, std::nullopt, "later"},
        {"the first skip counts",
         {{Step::Skip, "one"}, {Step::Skip, "two"}},
         std::nullopt,
         std::nullopt,
         "one"},
        {"a failure before a skip fails the test",
         {{Step::NonFatal, "a"}, {Step::Skip, "later"}},
         std::nullopt,
         "a",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Must exist before the steps replay: without a record a skip is dropped and a failure
        // goes to the stray list. It is destroyed with each pass, so no case sees another's
        // failures.
        TestRecord record;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Skip) {
                record_skip(step.text);
            } else {
                record_failure(step.text, step.kind == Step::Fatal);
            }
        }
        const TestEnding ending = record.finish(c.function_failure);
        EXPECT_EQ(ending.failure, c.failure);
        EXPECT_EQ(ending.skip_reason, c.skip_reason);
    }
}

TEST(TestRecord, KeepsWhereEachFailureBeginsAndTheProperties) {
    TestRecord record;
    record_failure("one", false);
    record_property("key", "first");
    record_failure("two\nlines", false);
    record_property("other", "x");
    record_property("key", "second");
    const TestEnding ending = record.finish("three");
    EXPECT_EQ(ending.failure, "one\ntwo\nlines\nthree");
    // Offsets into the joined message; the first failure, at 0, is not listed. "one" and its
    // newline put the second at 4, and the 9 characters of "two\nlines" and a newline put the
    // third at 14.
    EXPECT_EQ(ending.details.failure_starts, (std::vector<std::size_t>{4, 14}));
    EXPECT_EQ(ending.details.properties, (std::vector<std::pair<std::string, std::string>>{
                                             {"key", "second"}, {"other", "x"}}));
}

TEST(TestRecord, NothingIsRecordedWithoutOne) {
    record_failure("lost", true);
    record_skip("lost");
    // Construction takes the current stray count as its starting point, so finish passes over the
    // failure recorded just before.
    TestRecord record;
    const TestEnding ending = record.finish(std::nullopt);
    EXPECT_EQ(ending.failure, std::nullopt);
    EXPECT_EQ(ending.skip_reason, std::nullopt);
}

// A failure on a thread without a record that no record took (none ran)
// fails the run instead: each once, saying where. One that a running record
// took is not among them.
TEST(FailuresOutsideTests, AreThoseNoRecordTookEachOnce) {
    const auto on_a_thread = [](const char* name, const char* failure) {
        // The join ensures the failure is recorded before the helper returns, which fixes its
        // order against the record's construction and finish.
        std::thread([&] {
            ::pthread_setname_np(::pthread_self(), name);
            record_failure(failure, false);
        }).join();
    };
    (void)take_failures_outside_tests();  // what anything before left
    on_a_thread("helper", "before");
    {
        TestRecord running;
        on_a_thread("helper", "during");
        // finish also marks "during" as taken, which keeps it out of the list read below.
        EXPECT_EQ(running.finish(std::nullopt).failure,
                  "a check failed on another thread while this test ran:\nduring");
    }
    on_a_thread("", "after");
    EXPECT_EQ(take_failures_outside_tests(),
              (std::vector<std::string>{
                  "a check failed while no test ran, on a thread named \"helper\":\nbefore",
                  "a check failed while no test ran, on a thread without a name:\nafter"}));
    // The first call moved the reported position to the end of the strays, so nothing comes out
    // twice.
    EXPECT_EQ(take_failures_outside_tests(), std::vector<std::string>{});
}

// A failure of the run itself (a suite's set-up) is no running test's.
TEST(FailuresOutsideTests, IncludeTheRunsOwnWhichNoRecordTakes) {
    (void)take_failures_outside_tests();  // what anything before left
    {
        TestRecord running;
        // Goes to a list of its own and leaves the stray count alone, so finish sees nothing new
        // even on this thread.
        record_run_failure("the suite's set-up failed");
        EXPECT_EQ(running.finish(std::nullopt).failure, std::nullopt);
    }
    EXPECT_EQ(take_failures_outside_tests(), std::vector<std::string>{"the suite's set-up failed"});
    EXPECT_EQ(take_failures_outside_tests(), std::vector<std::string>{});
}

}  // namespace
}  // namespace harness::detail
