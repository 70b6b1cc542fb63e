#pragma once

// What the test on the calling thread has reported through the front end:
// the counts HasFatalFailure and HasFailure read, a skip asked for, and
// which test it is. A failure on a thread that runs no test (one the test
// started) is the running test's too, as it is the harness's.

#include <gtest/internal/bridge.h>

#include <string>
#include <utility>
#include <vector>

namespace testing {
class TestInfo;
}

namespace testing::internal {

struct FailureCounts {
    int fatal = 0;
    int nonfatal = 0;
};

struct TestState {
    int fatal_failures = 0;
    int nonfatal_failures = 0;
    bool skipped = false;
    std::string skip_message;
    // Where the skip was asked for, "FILE:LINE".
    std::string skip_position;
    const TestInfo* info = nullptr;
    const void* param = nullptr;
    // Where failures the front end finds itself (exceptions) are reported.
    SourcePoint where = Here();
    // Set while a test or a suite hook runs on the thread.
    bool runs_test = false;
    // The failures of threads that run no test, as counted when it began.
    FailureCounts others_at_start;
};

// The calling thread's state; a thread that runs no test has one too, which
// nothing reads.
[[nodiscard]] TestState& CurrentState();

// Makes the calling thread's state that of a test (or a suite hook) that
// begins now, keeping only `where`.
void BeginTestState(const SourcePoint& where);

// Records a failure on the running test, reported at `where`, unless an
// expectation of failures (gtest-spi.h) takes it.
void ReportFailure(bool fatal, const std::string& message, const SourcePoint& where);

// Whether the running test has failed, fatally or not, on its own thread or
// on one that runs no test since it began.
[[nodiscard]] bool HasFailureOf(bool fatal);

// The exception being handled, as NoteCaughtException saw it.
struct CaughtException {
    bool is_std = false;
    std::string type;
    std::string what;
};
[[nodiscard]] const CaughtException& LastCaught();

}  // namespace testing::internal
