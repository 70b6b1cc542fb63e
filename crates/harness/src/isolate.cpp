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
#include <string>
#include <vector>

#include "execute.hpp"
#include "failure.hpp"

extern char** environ;

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor the child reports on; the parent dup2s its pipe there.
constexpr int kMessageFd = 3;

// Everything the child needs after fork, built beforehand: between fork and
// exec a child of a threaded process may only make async-signal-safe calls.
struct ChildLaunch {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ChildLaunch(std::string_view test_name) {
        strings = {"/proc/self/exe", "--exact", "--", std::string(test_name)};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with(std::string(kChildVariable) + "=")) {
                strings.emplace_back(*entry);
            }
        }
        strings.push_back(std::string(kChildVariable) + "=" + std::to_string(kMessageFd));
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

std::string describe_status(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* abbreviation = ::sigabbrev_np(signal);
        const char* description = ::strsignal(signal);
        return "the test's process was killed by signal " + std::to_string(signal) + " (SIG" +
               (abbreviation != nullptr ? abbreviation : "?") + ": " +
               (description != nullptr ? description : "unknown signal") + ")";
    }
    return "the test's process exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

TestResult execute_isolated(const TestDescriptor& test, bool capture,
                            std::optional<std::chrono::milliseconds> kill_after) {
    TestResult result;
    ChildLaunch launch(test.name);
    int out[2] = {-1, -1};
    int message[2] = {-1, -1};
    if ((capture && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(message, O_CLOEXEC) != 0) {
        result.status = Status::Failed;
        result.failure_message =
            std::string("could not start the test's process: ") + std::strerror(errno);
        result.output = "note: " + result.failure_message;
        close_fd(out[0]);
        close_fd(out[1]);
        return result;
    }

    const pid_t parent = ::getpid();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child must not outlive the runner, however the runner ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        if (capture) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
        }
        if (message[1] == kMessageFd) {
            ::fcntl(kMessageFd, F_SETFD, 0);
        } else {
            ::dup2(message[1], kMessageFd);
        }
        ::execve(launch.argv[0], launch.argv.data(), launch.envp.data());
        ::_exit(127);
    }
    close_fd(out[1]);
    close_fd(message[1]);
    if (pid < 0) {
        close_fd(out[0]);
        close_fd(message[0]);
        result.status = Status::Failed;
        result.failure_message =
            std::string("could not start the test's process: ") + std::strerror(errno);
        result.output = "note: " + result.failure_message;
        return result;
    }

    std::string failure_message;
    std::optional<std::chrono::milliseconds> killed_at;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {message[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &failure_message};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int timeout = -1;
        if (kill_after && !killed_at) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                start + *kill_after - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0 && kill_after) {
            ::kill(pid, SIGKILL);
            killed_at = kill_after;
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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.duration = Clock::now() - start;

    if (killed_at) {
        result.status = Status::Failed;
        result.time_limit_exceeded = true;
        result.failure_message = "test ran past its critical time of " +
                                 std::to_string(killed_at->count()) + "ms (" +
                                 std::string(time_variable(test.kind)) + ") and was killed";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.status = Status::Passed;
        return result;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kFailedCheckExitStatus) {
        // The child has written its own report and any note.
        result.status = Status::Failed;
        result.failure_message = std::move(failure_message);
        return result;
    } else {
        result.status = Status::Failed;
        result.failure_message = describe_status(status);
    }
    result.output += "note: " + result.failure_message;
    return result;
}

void run_as_child(const TestDescriptor& test, int message_fd) {
    // Unbuffered, so standard output and standard error reach the pipe in the
    // order the test wrote them, as they would reach a shared capture buffer.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    set_current_test_name(test.name);
    TestResult result;
    conclude(test, run_test_function(test), result);
    std::cout.flush();
    std::cerr << result.output << std::flush;
    const std::string& message = result.failure_message;
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t written = ::write(message_fd, message.data() + done, message.size() - done);
        if (written < 0 && errno != EINTR) {
            break;
        }
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    std::_Exit(result.status == Status::Passed ? 0 : kFailedCheckExitStatus);
}

}  // namespace harness::detail
