#pragma once

// What ends the process while tests run in it. A test that crashes (a fatal
// signal), calls exit(), or fails a check that cannot unwind (a noexcept
// function between it and the harness calls std::terminate) must not end
// the run as if it had finished, nor lose its report. In the runner's own
// process each of these hands the end of the process to the run (see
// RunEnding), which finishes the report with the running tests failed; where
// it cannot, a line naming the test goes to standard error and the process
// ends with 101 (or by the signal). In a test's child process, a check that
// cannot unwind still reaches the runner as the test's failure.

#include <string>
#include <vector>

#include <harness/descriptor.hpp>

namespace harness::detail {

class ThreadSink;

// The run's side of a process that ends under its tests.
class RunEnding {
public:
    RunEnding() = default;
    RunEnding(const RunEnding&) = delete;
    RunEnding& operator=(const RunEnding&) = delete;
    virtual ~RunEnding() = default;

    // Finishes the report and ends the process with 101. `culprit` is the
    // test of the thread that ends the process (nullptr when that thread runs
    // none), `line` what standard error says of it after "error: ", and
    // `failure` the culprit's failure message. Called on the ending thread,
    // which is never the main thread, from a signal handler as well; a
    // second call, from another thread, never returns either.
    [[noreturn]] virtual void end_under_tests(const TestDescriptor* culprit,
                                              const std::string& line,
                                              const std::string& failure) = 0;
};

// Set while the run's tests run in this process; nullptr otherwise.
void set_run_ending(RunEnding* ending);

// Every test marked as running, the calling thread's first.
[[nodiscard]] std::vector<const TestDescriptor*> running_tests();

// What the calling thread's test has written so far, when it is captured;
// taken, so only the test's end may ask.
[[nodiscard]] std::string captured_so_far();

// Marks the calling thread as running `test`, for as long as the mark lives,
// where the guards can find it. Tests on up to kMarkedThreads threads at a
// time are found by name from any thread; beyond that, a guard still names
// the test of the thread it runs on.
// `sink`, when given, is where the test's output goes. The first mark on a
// thread also gives the thread an alternate signal stack.
class RunningTestMark {
public:
    explicit RunningTestMark(const TestDescriptor& test, ThreadSink* sink = nullptr);
    ~RunningTestMark();
    RunningTestMark(const RunningTestMark&) = delete;
    RunningTestMark& operator=(const RunningTestMark&) = delete;

    static constexpr int kMarkedThreads = 1024;

private:
    int slot_;
};

// Installs the guards of the runner's own process; idempotent.
void install_run_guards();

// In a process just forked from a test's thread (a death test's child):
// no test runs here any more, so exit(), a fatal signal or std::terminate
// end this process as they would without the harness, and never report a
// test or finish a run.
void forget_running_tests();

// Installs the guard of a test's child process: a check that cannot unwind
// is reported on `message_fd` as the test's failure.
void install_child_guards(int message_fd);

}  // namespace harness::detail
