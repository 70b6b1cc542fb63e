/*
 * Runs one test function in the current process and turns how it ended into a TestResult.
 * execute_test points the thread's reporting at the test and times the call, and run_test_function
 * reduces a returned error or an exception to one optional message, where nullopt means the
 * function completed. conclude then has judge weigh that message against the expected failure.
 * enforce_time_limit must come after execute_test, because it reads the status and duration set
 * there.
 */
#include "execute.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>

#include <harness/check.hpp>

#include "capture.hpp"
#include "failure.hpp"

namespace harness::detail {
namespace {

// Points the calling thread's failure reports and routed output at one test
// for as long as it runs.
class RunningTest {
public:
    RunningTest(std::string_view name, std::string* sink) {
        set_current_test_name(name);
        set_thread_capture(sink);
    }
    // Also runs when an exception leaves the scope, so the thread does not keep pointing at a sink
    // that may be gone.
    ~RunningTest() {
        set_thread_capture(nullptr);
        set_current_test_name("<unnamed>");
    }
    RunningTest(const RunningTest&) = delete;
    RunningTest& operator=(const RunningTest&) = delete;
};

}  // namespace

std::optional<std::string> run_test_function(const TestDescriptor& test) {
    try {
        TestOutcome outcome = test.function();
        if (!outcome) {
            write_failure_report(outcome.error(), nullptr);
            return std::move(outcome.error());
        }
        return std::nullopt;
    } catch (CheckFailed& failed) {
        // The check wrote its report before it unwound, so a report here would show the failure
        // twice.
        return std::move(failed.message);
    } catch (const std::exception& error) {
        std::string message = "uncaught exception: ";
        message += error.what();
        write_failure_report(message, nullptr);
        return message;
    } catch (...) {
        std::string message = "uncaught exception of an unknown type";
        write_failure_report(message, nullptr);
        return message;
    }
}

// Writes `note` only when a failure was expected and did not come as described; conclude relies on
// that to tell this case from a plain failure.
Status judge(const ExpectedFailure& expected, const std::optional<std::string>& failure,
             std::string& note) {
    switch (expected.kind) {
        case ExpectedFailure::Kind::None:
            return failure ? Status::Failed : Status::Passed;
        case ExpectedFailure::Kind::Any:
        case ExpectedFailure::Kind::MessageContains:
            break;
    }
    if (!failure) {
        note = "test did not fail as expected";
        return Status::Failed;
    }
    if (expected.kind == ExpectedFailure::Kind::MessageContains &&
        failure->find(expected.text) == std::string::npos) {
        note = "failure message did not contain the expected text\n  failure message: ";
        harness::append_quoted(note, *failure);
        note += "\n    expected text: ";
        harness::append_quoted(note, expected.text);
        return Status::Failed;
    }
    return Status::Passed;
}

// The note wins over the test's own message: a failure with the wrong text is explained by the
// note, which quotes the original. A failure that came as expected leaves failure_message empty.
void conclude(const TestDescriptor& test, std::optional<std::string> failure, TestResult& result) {
    std::string note;
    result.status = judge(test.expected_failure, failure, note);
    if (!note.empty()) {
        result.output += "note: ";
        result.output += note;
        result.failure_message = std::move(note);
    } else if (result.status == Status::Failed) {
        result.failure_message = std::move(failure).value_or("");
    }
}

void enforce_time_limit(const TestDescriptor& test, const TimeThreshold& limit,
                        TestResult& result) {
    // A test that already failed keeps its first reason. Reaching the limit exactly counts as too
    // long: with a critical time of 500ms, a test of 500ms fails and shows "0.500", while one of
    // 499ms is left alone.
    if (result.status != Status::Passed || result.duration < limit.critical) {
        return;
    }
    char took[32];
    std::snprintf(took, sizeof took, "%.3f",
                  std::chrono::duration<double>(result.duration).count());
    result.status = Status::Failed;
    result.time_limit_exceeded = true;
    result.failure_message = "test ran for " + std::string(took) + "s, past its critical time of " +
                             std::to_string(limit.critical.count()) + "ms (" +
                             std::string(time_variable(test.kind)) + ")";
    result.output += "note: " + result.failure_message;
}

TestResult execute_test(const TestDescriptor& test, bool capture) {
    TestResult result;
    std::optional<std::string> failure;
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner scope detaches the thread from result.output before conclude appends to the
        // same string.
        RunningTest running(test.name, capture ? &result.output : nullptr);
        failure = run_test_function(test);
    }
    result.duration = std::chrono::steady_clock::now() - start;
    if (!capture) {
        std::cout.flush();
    }
    conclude(test, std::move(failure), result);
    return result;
}

}  // namespace harness::detail
