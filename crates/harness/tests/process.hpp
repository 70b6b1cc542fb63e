#pragma once

// Runs a program as a user would, for tests that compare its whole output.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace harness::testing {

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // the exit status, or -1 when the process died by a signal
    int signal = 0;        // the signal that ended it, or 0
    // It was still running when ProcessOptions::kill_after ran out, and was
    // killed: a hang.
    bool hung = false;
};

struct ProcessOptions {
    // Set in the child's environment, replacing the caller's value, after
    // every SERVICE_TEST_* and HARNESS_FIXTURE_* variable, NO_COLOR and
    // CLICOLOR_FORCE have been removed so the caller's shell cannot change the
    // outcome.
    std::vector<std::pair<std::string, std::string>> env;
    // Where the child's standard output goes instead of a pipe (for example
    // "/dev/full"); empty for a pipe.
    std::string stdout_path;
    // Close the read end of the output pipe before the child writes.
    bool close_stdout = false;
    // Start the child with no standard output at all.
    bool no_stdout = false;
    // Make the output pipe non-blocking, and start reading it only after
    // `first_read_after`: a slow reader.
    bool nonblocking_stdout = false;
    std::chrono::milliseconds first_read_after{0};
    // Sends `signal` to the process once the file `signal_when` exists.
    std::string signal_when;
    int signal = 0;
    // Kills the process (SIGKILL) if it still runs this long after its start,
    // so a hang fails the test instead of holding it.
    std::chrono::seconds kill_after{120};
};

[[nodiscard]] ProcessResult run_process(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const ProcessOptions& options = {});

// Makes a report comparable: times ("finished in 0.00s" becomes "finished in
// <TIME>s", a test's " <0.001s>" becomes " <TIME>", "ran for 0.700s" becomes
// "ran for <TIME>s") and the column of a reported source position, which
// differs between compilers ("file.cpp:12:5:" becomes "file.cpp:12:<COL>:").
[[nodiscard]] std::string normalise_report(std::string text);

}  // namespace harness::testing
