/*
 * Thin wrappers over the C library's ways to end a process, plus a sequence that makes it die by a
 * chosen signal.
 */
#include "process/ending.hpp"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace harness::detail {

void exit_process(int status) {
    std::exit(status);
}

void end_process_now(int status) {
    ::_exit(status);
}

void end_by_signal(int signal) {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A signal is blocked while its own handler runs, so without unblocking it the raise below
    // would only leave it pending.
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void abort_process() {
    std::abort();
}

}  // namespace harness::detail
