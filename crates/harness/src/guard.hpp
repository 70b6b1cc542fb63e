#pragma once

// What ends the process while tests run in it. A test that calls exit(), or
// a failed check that cannot unwind (a noexcept function between it and the
// harness calls std::terminate), must not end the run as if it had finished.
// In the runner's own process the guards turn either into a line naming the
// test on standard error and exit status 101; in a test's child process a
// check that cannot unwind still reaches the runner as the test's failure.

#include <harness/descriptor.hpp>

namespace harness::detail {

// Marks the calling thread as running `test`, for as long as the mark lives,
// where the guards can find it. Tests on up to kMarkedThreads threads at a
// time are found by name from any thread; beyond that, a guard still names
// the test of the thread it runs on.
class RunningTestMark {
public:
    explicit RunningTestMark(const TestDescriptor& test);
    ~RunningTestMark();
    RunningTestMark(const RunningTestMark&) = delete;
    RunningTestMark& operator=(const RunningTestMark&) = delete;

    static constexpr int kMarkedThreads = 1024;

private:
    int slot_;
};

// Installs the guards of the runner's own process; idempotent.
void install_run_guards();

// Installs the guard of a test's child process: a check that cannot unwind
// is reported on `message_fd` as the test's failure.
void install_child_guards(int message_fd);

}  // namespace harness::detail
