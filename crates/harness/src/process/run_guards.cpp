#include "process/run_guards.hpp"

#include "process/descendants.hpp"

namespace harness::detail {

RunGuards::RunGuards() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    restore_broken_pipe_ = ::sigaction(SIGPIPE, &ignore, &broken_pipe_) == 0;
}

RunGuards::~RunGuards() {
    unwatch_descendants();
    if (restore_broken_pipe_) {
        ::sigaction(SIGPIPE, &broken_pipe_, nullptr);
    }
}

}  // namespace harness::detail
