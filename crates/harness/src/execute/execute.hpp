#pragma once

// Running one test inside the runner's own process.

#include <chrono>
#include <optional>
#include <string>

#include <harness/descriptor.hpp>

#include "capture/capture.hpp"
#include "execute/result.hpp"
#include "execute/test_state.hpp"

namespace harness::detail {

// Runs one test on the calling thread. What the test writes to the routed
// streams (capture.hpp), its failure report included, goes to `sink`, which
// the caller has begun for the test and reads or drops afterwards; the
// result's output holds only what the harness adds, to follow that text.
// With nullptr the test writes to the real streams. The test's time counts
// from `start`, which the caller takes just before: a clock read less per
// test where the caller needs that moment too.
[[nodiscard]] TestResult execute_test(const TestDescriptor& test, ThreadSink* sink,
                                      std::chrono::steady_clock::time_point start);

// Runs the test function on the calling thread as it stands: returns its
// failure message (with every failure the test recorded), or none when it
// completed, and any skip it asked for. A failure that carries no report of
// its own (a returned failure, an exception) gets one on std::cerr.
[[nodiscard]] TestEnding run_test_function(const TestDescriptor& test);

}  // namespace harness::detail
