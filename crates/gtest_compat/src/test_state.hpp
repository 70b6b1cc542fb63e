#pragma once

// What the test on the calling thread has reported through the front end:
// the counts HasFatalFailure and HasFailure read, a skip asked for, and
// which test it is.

#include <gtest/internal/bridge.h>

#include <string>
#include <utility>
#include <vector>

namespace testing {
class TestInfo;
}

namespace testing::internal {

struct TestState {
    int fatal_failures = 0;
    int nonfatal_failures = 0;
    bool skipped = false;
    std::string skip_message;
    const TestInfo* info = nullptr;
    const void* param = nullptr;
    // Where failures the front end finds itself (exceptions) are reported.
    SourcePoint where = Here();
    std::vector<std::pair<std::string, std::string>> properties;
};

// The calling thread's state; a thread that runs no test has one too, which
// nothing reads.
[[nodiscard]] TestState& CurrentState();

// Records a failure on the running test, reported at `where`.
void ReportFailure(bool fatal, const std::string& message, const SourcePoint& where);

// The exception being handled, as NoteCaughtException saw it.
struct CaughtException {
    bool is_std = false;
    std::string type;
    std::string what;
};
[[nodiscard]] const CaughtException& LastCaught();

}  // namespace testing::internal
