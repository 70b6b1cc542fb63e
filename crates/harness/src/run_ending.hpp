#pragma once

// The run's side of a process that ends under its tests (see guard.hpp):
// the tests running then fail, the one that ended it with why, and the
// report, the report files and the log are written out whole before the
// process ends with 101.

#include <chrono>
#include <string>

#include "event_stream.hpp"
#include "guard.hpp"
#include "run_outputs.hpp"

namespace harness::detail {

class ReportOnEnding final : public RunEnding {
public:
    ReportOnEnding(EventStream& events, Outputs& outputs,
                   std::chrono::steady_clock::time_point start)
        : events_(events), outputs_(outputs), start_(start) {}

    [[noreturn]] void end_under_tests(const TestDescriptor* culprit, const std::string& line,
                                      const std::string& failure) override;

private:
    EventStream& events_;
    Outputs& outputs_;
    const std::chrono::steady_clock::time_point start_;
};

}  // namespace harness::detail
