#pragma once

// A forked child running a function of the test, with a pipe on which it
// reports 64-bit numbers to the parent. The child ends with _exit, so it
// runs none of the parent's destructors or test teardown.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace service::testing {

class ChildProcess {
public:
    // What the child runs; `report` sends one number to the parent. Its
    // result is the child's exit status.
    using Body = std::function<int(const std::function<void(std::int64_t)>& report)>;

    // Forks and runs `body` in the child. Aborts the test program when the
    // pipe or the fork fails.
    explicit ChildProcess(const Body& body);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills and reaps a child still running.
    ~ChildProcess();

    // The next number reported, or nothing once the child closed the pipe
    // (it ended).
    [[nodiscard]] std::optional<std::int64_t> next();

    // Every number still to come, until the child closes the pipe.
    [[nodiscard]] std::vector<std::int64_t> rest();

    void kill_now();

    // Waits for the child; its wait status (see waitpid).
    [[nodiscard]] int wait();

private:
    pid_t pid_ = -1;
    int read_end_ = -1;
};

}  // namespace service::testing
