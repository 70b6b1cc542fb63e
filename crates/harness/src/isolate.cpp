#include "isolate.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "execute.hpp"
#include "failure.hpp"
#include "test_state.hpp"
#include "text.hpp"
#include "time_limits.hpp"
#include "verdict.hpp"

extern char** environ;

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor the child reports on; the parent dup2s its pipe there.
constexpr int kMessageFd = 3;

constexpr std::string_view kNotAChild = " is set, but this is not a test's process";

// The child's command line and environment, built before fork: between fork
// and exec a child of a threaded process may only make async-signal-safe
// calls.
struct ChildLaunch {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ChildLaunch(std::string_view test_name) {
        strings = {"/proc/self/exe", "--exact", "--", std::string(test_name)};
        const std::string marker = std::string(kChildVariable) + "=";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with(marker)) {
                strings.emplace_back(*entry);
            }
        }
        strings.push_back(marker + std::to_string(kMessageFd));
        for (std::size_t i = 0; i < strings.size(); ++i) {
            (i < 4 ? argv : envp).push_back(strings[i].data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A started child: its process and the read ends of its pipes.
struct Child {
    pid_t pid = -1;
    int output = -1;    // its standard output and error, when captured
    int messages = -1;  // its failure message
    Clock::time_point start;
};

// The child's side between fork and exec.
[[noreturn]] void become_child(const ChildLaunch& launch, pid_t parent, int output, int messages) {
    // The child must not outlive the runner, however the runner ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    if (output >= 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
    }
    if (messages == kMessageFd) {
        ::fcntl(kMessageFd, F_SETFD, 0);
    } else {
        ::dup2(messages, kMessageFd);
    }
    ::execve(launch.argv[0], launch.argv.data(), launch.envp.data());
    ::_exit(127);
}

// Starts the child; on failure, the errno.
std::expected<Child, int> start_child(const ChildLaunch& launch, bool capture) {
    int out[2] = {-1, -1};
    int message[2] = {-1, -1};
    if ((capture && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(message, O_CLOEXEC) != 0) {
        const int error = errno;
        close_fd(out[0]);
        close_fd(out[1]);
        return std::unexpected(error);
    }
    const pid_t parent = ::getpid();
    Child child{.pid = -1, .output = out[0], .messages = message[0], .start = Clock::now()};
    child.pid = ::fork();
    if (child.pid == 0) {
        become_child(launch, parent, out[1], message[1]);
    }
    const int error = errno;
    close_fd(out[1]);
    close_fd(message[1]);
    if (child.pid < 0) {
        close_fd(child.output);
        close_fd(child.messages);
        return std::unexpected(error);
    }
    return child;
}

// Reads the child's pipes until both are closed; kills the child once
// `kill_after` has passed since its start. Returns whether it was killed.
bool drain(Child& child, std::optional<std::chrono::milliseconds> kill_after, std::string& output,
           std::string& message) {
    bool killed = false;
    pollfd fds[2] = {{child.output, POLLIN, 0}, {child.messages, POLLIN, 0}};
    std::string* sinks[2] = {&output, &message};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int timeout = -1;
        if (kill_after && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                child.start + *kill_after - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0 && kill_after) {
            ::kill(child.pid, SIGKILL);
            killed = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close_fd(fds[i].fd);
            }
        }
    }
    child.output = child.messages = -1;
    return killed;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string describe_status(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* abbreviation = ::sigabbrev_np(signal);
        const char* description = ::sigdescr_np(signal);
        return "the test's process was killed by signal " + std::to_string(signal) + " (SIG" +
               (abbreviation != nullptr ? abbreviation : "?") + ": " +
               (description != nullptr ? description : "unknown signal") + ")";
    }
    return "the test's process exited with status " + std::to_string(WEXITSTATUS(status));
}

// Fills in how the test went from how its process ended.
void read_ending(const TestDescriptor& test, int status, std::string message,
                 std::optional<std::chrono::milliseconds> killed_at, TestResult& result) {
    result.status = Status::Failed;
    if (killed_at) {
        result.time_limit_exceeded = true;
        result.failure_message = "test ran past its critical time of " +
                                 std::to_string(killed_at->count()) + "ms (" +
                                 std::string(time_variable(test.kind)) + ") and was killed";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.skip_reason = read_skip_message(message);
        result.status = result.skip_reason ? Status::Ignored : Status::Passed;
        return;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kFailedCheckExitStatus) {
        // The child has written its own report and any note.
        result.failure_message = std::move(message);
        return;
    } else {
        result.failure_message = describe_status(status);
    }
    result.output += "note: " + result.failure_message;
}

}  // namespace

TestResult execute_isolated(const TestDescriptor& test, bool capture,
                            std::optional<std::chrono::milliseconds> kill_after) {
    TestResult result;
    const ChildLaunch launch(test.name);
    auto child = start_child(launch, capture);
    if (!child) {
        result.status = Status::Failed;
        result.failure_message =
            "could not start the test's process: " + describe_errno(child.error());
        result.output = "note: " + result.failure_message;
        return result;
    }
    std::string message;
    const bool killed = drain(*child, kill_after, result.output, message);
    const int status = wait_for_exit(child->pid);
    result.duration = Clock::now() - child->start;
    read_ending(test, status, std::move(message), killed ? kill_after : std::nullopt, result);
    return result;
}

std::expected<int, std::string> child_message_fd(std::string_view marker) {
    if (marker.size() == 1 && marker[0] >= '3' && marker[0] <= '9') {
        return marker[0] - '0';
    }
    return std::unexpected(std::string(kChildVariable) + std::string(kNotAChild));
}

std::expected<int, std::string> run_as_child(std::span<const TestDescriptor* const> tests,
                                             const std::vector<std::string>& filters,
                                             int message_fd) {
    const TestDescriptor* test = nullptr;
    for (const TestDescriptor* candidate : tests) {
        if (filters.size() == 1 && candidate->name == filters.front()) {
            test = candidate;
            break;
        }
    }
    if (test == nullptr) {
        return std::unexpected(std::string(kChildVariable) + std::string(kNotAChild));
    }
    // Unbuffered, so standard output and standard error reach the pipe in the
    // order the test wrote them, as they would reach a shared capture buffer.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    set_current_test_name(test->name);
    TestResult result;
    conclude(*test, run_test_function(*test), result);
    std::cout.flush();
    std::cerr << result.output << std::flush;
    const std::string message = result.status == Status::Ignored
                                    ? skip_message(result.skip_reason.value_or(""))
                                    : result.failure_message;
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t written = ::write(message_fd, message.data() + done, message.size() - done);
        if (written < 0 && errno != EINTR) {
            break;
        }
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    return result.status == Status::Failed ? kFailedCheckExitStatus : 0;
}

}  // namespace harness::detail
