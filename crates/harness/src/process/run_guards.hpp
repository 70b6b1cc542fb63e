#pragma once

// The process-wide state a run changes, changed for as long as one object
// lives and put back as it was when it goes, so a program that calls
// test_main gets its process back as it handed it over.

#include <csignal>

namespace harness::detail {

// For its lifetime: SIGPIPE ignored, so a closed pipe shows as a failed
// write and the exit status says the report was lost, instead of the process
// ending before it can say so. On destruction, SIGPIPE as it was before, and
// whatever watch_descendants changed for the run put back
// (unwatch_descendants). One lives around each run, on the calling thread.
// SIGPIPE, and so each process that runs tests (an executor, forked or
// started again) gives its tests the disposition the program had before the
// run: a test that writes to a closed pipe dies of it, as it would anywhere
// else, and so do the programs it starts.
class RunGuards {
public:
    RunGuards();
    ~RunGuards();
    RunGuards(const RunGuards&) = delete;
    RunGuards& operator=(const RunGuards&) = delete;

private:
    struct sigaction broken_pipe_{};
    bool restore_broken_pipe_ = false;
};

// In a child that is to run tests, between fork and exec (async-signal-safe):
// the signal dispositions the program had before the run began.
void restore_program_signals();

}  // namespace harness::detail
