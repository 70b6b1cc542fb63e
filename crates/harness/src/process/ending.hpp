#pragma once

// Every way the harness ends a process, and the status it ends with when a
// test failed or the run could not go on. Nothing else in the harness calls
// exit, _Exit, _exit or abort, so what runs after a process's last word
// (static destructors, atexit handlers, buffered output) is decided here.

namespace harness::detail {

// A test failed, a check failed where the process ends at once, or the run
// could not go on (an option it cannot use, a table it cannot run, a report
// it could not write).
inline constexpr int kFailureExitStatus = 101;

// A forked child that could not become what it was forked for (its parent
// died before it began, or the program could not be started again).
inline constexpr int kCannotStartExitStatus = 127;

// As returning `status` from main: static destructors and atexit handlers
// run, and the C and C++ streams are flushed.
[[noreturn]] void exit_process(int status);

// At once, with nothing of the program run after: what a failed check that
// must end its test's process uses, and a forked child of a process with
// other threads. Safe in a signal handler.
[[noreturn]] void end_process_now(int status);

// As if `signal` had never been caught, so whoever started the process sees
// it die by the signal; where the signal is not delivered at once (a
// sanitizer's runtime may hold it back), with the status a shell reports for
// such a death. Safe in a signal handler.
[[noreturn]] void end_by_signal(int signal);

// The standard library's end when no handler may run: std::abort.
[[noreturn]] void abort_process();

}  // namespace harness::detail
