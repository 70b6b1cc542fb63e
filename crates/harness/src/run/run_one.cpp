#include "run/run_one.hpp"

#include <pthread.h>
#include <stdio_ext.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "capture/capture.hpp"
#include "execute/execute.hpp"
#include "execute/verdict.hpp"
#include "run/runner.hpp"

namespace harness::detail {
namespace {

// The operating system's name for the thread, as debuggers and tools show it:
// the test's name, cut to the 15 bytes the kernel keeps.
// Tests named alike often share those bytes, and then the thread already
// carries the name: the system call is skipped.
void name_thread(std::string_view name) {
    thread_local std::string current;
    const std::string_view cut = name.substr(0, 15);
    if (cut == current) {
        return;
    }
    current.assign(cut);
    pthread_setname_np(pthread_self(), current.c_str());
}

// C stdio's standard output is routed unbuffered, so each write reaches the
// sink of the thread that made it. A test that made it buffered (setvbuf)
// would leave its output in the stream's buffer until the process ends,
// after the report, and maybe in a buffer of its own that ends with it: what
// the buffer holds goes now to `sink`, the test's that wrote it (with one
// thread; with several, of whichever test ends first), and the stream is
// unbuffered again.
void unbuffer_standard_output(ThreadSink& sink) {
    if (__fbufsize(stdout) > 1 || __fpending(stdout) != 0) {
        set_thread_sink(&sink);
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        set_thread_sink(nullptr);
        sink.end();
    }
}

}  // namespace

TestResult run_planned(const PlannedTest& planned, std::size_t index, ThreadSink& sink,
                       const RunSettings& settings, std::atomic<std::int64_t>& running_since) {
    TestResult result;
    if (planned.ignored || !settings.run_tests) {
        result.status = Verdict::Ignored;
        return result;
    }
    const TestDescriptor& test = *planned.test;
    name_thread(test.name);
    sink.begin(index);
    const auto start = std::chrono::steady_clock::now();
    running_since.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count(),
        std::memory_order_relaxed);
    result = execute_test(test, &sink, start);
    running_since.store(0, std::memory_order_relaxed);
    unbuffer_standard_output(sink);
    if (const auto& limits = settings.enforced_limits) {
        enforce_time_limit(test, limits->of(test.kind), result);
    }
    // Output nobody will see is dropped here, not carried to the main
    // thread.
    if (result.status == Verdict::Failed || settings.keep_passing_output) {
        result.output.insert(0, sink.take());
    } else {
        sink.discard();
        result.output = std::string();
    }
    return result;
}

}  // namespace harness::detail
