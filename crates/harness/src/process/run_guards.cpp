#include "process/run_guards.hpp"

#include "process/descendants.hpp"

namespace harness::detail {
namespace {

// What the program had before the run, for the processes that run its tests.
struct sigaction g_program_broken_pipe{};
bool g_program_broken_pipe_known = false;

}  // namespace

RunGuards::RunGuards() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    restore_broken_pipe_ = ::sigaction(SIGPIPE, &ignore, &broken_pipe_) == 0;
    if (restore_broken_pipe_) {
        g_program_broken_pipe = broken_pipe_;
        g_program_broken_pipe_known = true;
    }
}

void restore_program_signals() {
    if (g_program_broken_pipe_known) {
        ::sigaction(SIGPIPE, &g_program_broken_pipe, nullptr);
    }
}

RunGuards::~RunGuards() {
    unwatch_descendants();
    if (restore_broken_pipe_) {
        ::sigaction(SIGPIPE, &broken_pipe_, nullptr);
    }
}

}  // namespace harness::detail
