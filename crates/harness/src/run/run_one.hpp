#pragma once

// One planned test on a worker's thread, as the pool runs every test: what
// happens around the test itself (execute.hpp), from naming the thread to
// deciding what of its output travels on.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "execute/result.hpp"
#include "plan/plan.hpp"

namespace harness::detail {

struct RunSettings;
class ThreadSink;

// Runs `planned`, the test `index` of the run, on the calling thread, its
// output going to `sink`: ignored without running where it is ignored or
// tests are not run; else on a thread named after it, with C stdio's
// standard output unbuffered again after it, its critical time enforced
// where the settings ask, and its output kept only where it is shown (it
// failed, or passing output is shown). `running_since` holds when the test
// began (steady clock nanoseconds) while it runs, 0 before and after.
[[nodiscard]] TestResult run_planned(const PlannedTest& planned, std::size_t index,
                                     ThreadSink& sink, const RunSettings& settings,
                                     std::atomic<std::int64_t>& running_since);

}  // namespace harness::detail
