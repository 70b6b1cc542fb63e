// Where a failure of the front end's assertions goes: to an expectation of
// failures that takes it (gtest-spi.h), else to the running test, counted
// for HasFailure and recorded with the harness.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest-spi.h>
#include <harness/check.hpp>

#include "bridge.hpp"
#include "run_model.hpp"
#include "test_state.hpp"

namespace testing::internal {
namespace {

// Failures on threads that run no test. The harness gives each to every test
// running when it is reported; the counts do the same for HasFailure, read
// against their values when each test began.
std::atomic<int> g_other_fatal{0};
std::atomic<int> g_other_nonfatal{0};

FailureCounts OtherThreadFailures() {
    return {.fatal = g_other_fatal.load(std::memory_order_relaxed),
            .nonfatal = g_other_nonfatal.load(std::memory_order_relaxed)};
}

void CountFailure(bool fatal) {
    TestState& state = CurrentState();
    // The thread's own count, for ASSERT_NO_FATAL_FAILURE on any thread.
    ++(fatal ? state.fatal_failures : state.nonfatal_failures);
    if (!state.runs_test) {
        (fatal ? g_other_fatal : g_other_nonfatal).fetch_add(1, std::memory_order_relaxed);
    }
}

// The expectations of failures now open. Each thread's innermost of its own
// thread's, and of those that take every thread's: every thread of the test
// that opened it, its own and the threads that run no test, never those of
// another test running at the same time. A thread that runs no test gives
// its failures to the last opened.
thread_local FailureExpectation* t_this_thread = nullptr;
thread_local FailureExpectation* t_all_threads = nullptr;
std::mutex g_all_threads_mutex;
std::vector<FailureExpectation*> g_all_threads;
std::atomic<bool> g_any_all_threads{false};

bool Intercepted(bool fatal, const std::string& message, const SourcePoint& where) {
    FailureExpectation* here = t_this_thread;
    if (here == nullptr && !g_any_all_threads.load(std::memory_order_acquire)) {
        return false;
    }
    ExpectedFailure failure{.fatal = fatal,
                            .message = message,
                            .file = where.file,
                            .line = static_cast<int>(where.line)};
    if (here != nullptr) {
        here->Take(std::move(failure));
        return true;
    }
    const std::scoped_lock lock(g_all_threads_mutex);
    if (CurrentState().runs_test) {
        here = t_all_threads;
    } else if (!g_all_threads.empty()) {
        here = g_all_threads.back();
    }
    if (here == nullptr) {
        return false;
    }
    here->Take(std::move(failure));
    return true;
}

}  // namespace

TestState& CurrentState() {
    thread_local TestState state;
    return state;
}

void BeginTestState(const SourcePoint& where) {
    TestState& state = CurrentState();
    state = TestState{};
    state.where = where;
    state.runs_test = true;
    state.others_at_start = OtherThreadFailures();
}

void ReportFailure(bool fatal, const std::string& message, const SourcePoint& where) {
    if (Intercepted(fatal, message, where)) {
        return;
    }
    CountFailure(fatal);
    NotifyTestPart(
        TestPartResult(fatal ? TestPartResult::kFatalFailure : TestPartResult::kNonFatalFailure,
                       where.file, static_cast<int>(where.line), message.c_str()));
    const TestOutputScope test_output;
    ::harness::detail::report_failure_at(::harness::detail::Severity::NonFatal, message,
                                         PositionOf(where));
}

bool HasFailureOf(bool fatal) {
    const TestState& state = CurrentState();
    const FailureCounts others = OtherThreadFailures();
    return fatal ? state.fatal_failures > 0 || others.fatal > state.others_at_start.fatal
                 : state.nonfatal_failures > 0 || others.nonfatal > state.others_at_start.nonfatal;
}

int FatalFailureCount() {
    return CurrentState().fatal_failures;
}

FailureExpectation::FailureExpectation(bool all_threads) : all_threads_(all_threads) {
    if (all_threads_) {
        const std::scoped_lock lock(g_all_threads_mutex);
        g_all_threads.push_back(this);
        outer_ = std::exchange(t_all_threads, this);
        g_any_all_threads.store(true, std::memory_order_release);
    } else {
        outer_ = std::exchange(t_this_thread, this);
    }
}

FailureExpectation::~FailureExpectation() {
    if (all_threads_) {
        const std::scoped_lock lock(g_all_threads_mutex);
        std::erase(g_all_threads, this);
        t_all_threads = outer_;
        g_any_all_threads.store(!g_all_threads.empty(), std::memory_order_release);
    } else {
        t_this_thread = outer_;
    }
}

void FailureExpectation::Take(ExpectedFailure failure) {
    // Under the lock of every thread's expectation, or on its own thread.
    failures_.push_back(std::move(failure));
}

namespace {

std::string Listed(const std::vector<ExpectedFailure>& failures) {
    std::string text;
    for (const ExpectedFailure& failure : failures) {
        if (!text.empty()) {
            text += '\n';
        }
        text.append(failure.file).append(":").append(std::to_string(failure.line));
        text.append(failure.fatal ? ": Fatal failure:\n" : ": Non-fatal failure:\n");
        text.append(failure.message).append("\n");
    }
    return text;
}

}  // namespace

AssertionResult FailureExpectation::Result(bool fatal, TextView substring_view) const {
    const std::string_view substring = substring_view;
    const char* const kind = fatal ? "fatal failure" : "non-fatal failure";
    if (failures_.size() != 1) {
        std::string text = "Expected: 1 " + std::string(kind) +
                           "\n  Actual: " + std::to_string(failures_.size()) + " failures";
        if (!failures_.empty()) {
            text += "\n" + Listed(failures_);
        }
        return AssertionFailure() << text;
    }
    const ExpectedFailure& failure = failures_.front();
    if (failure.fatal != fatal) {
        return AssertionFailure() << "Expected: 1 " << kind << "\n  Actual:\n" << Listed(failures_);
    }
    if (failure.message.find(substring) == std::string::npos) {
        return AssertionFailure() << "Expected: 1 " << kind << " containing \"" << substring
                                  << "\"\n  Actual:\n"
                                  << Listed(failures_);
    }
    return AssertionSuccess();
}

}  // namespace testing::internal
