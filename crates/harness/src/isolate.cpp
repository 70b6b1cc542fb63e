#include "isolate.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "execute.hpp"
#include "failure.hpp"
#include "fd_stream.hpp"
#include "guard.hpp"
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

// The first byte of what a child writes on its message descriptor once its
// test has completed: passed, or failed with the message that follows. A
// child that ends without writing one did not complete its test, whatever
// its exit status says.
constexpr char kPassed = 'P';
constexpr char kFailed = 'F';

// The program's own file, resolved once: "/proc/self/exe" itself would name
// whatever runs the program, an interpreter such as valgrind included.
const std::string& program_file() {
    static const std::string path = [] {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) {
            return std::string("/proc/self/exe");
        }
        return std::string(buffer, static_cast<std::size_t>(length));
    }();
    return path;
}

// The child's command line and environment, built before fork: between fork
// and exec a child of a threaded process may only make async-signal-safe
// calls.
struct ChildLaunch {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ChildLaunch(std::string_view test_name) {
        strings = {program_file(), "--exact", "--", std::string(test_name)};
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

// A started child: its process, the read ends of its pipes, and a
// descriptor that becomes readable when it ends (-1 where the kernel has
// none).
struct Child {
    pid_t pid = -1;
    int output = -1;    // its standard output and error, when captured
    int messages = -1;  // its completion message
    int ended = -1;     // a pidfd
    Clock::time_point start;
};

// The child's side between fork and exec.
[[noreturn]] void become_child(const ChildLaunch& launch, pid_t parent, int output, int messages) {
    // The child must not outlive the runner, however the runner ends, and
    // what it starts belongs to its own group, to be ended with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    ::setpgid(0, 0);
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

void set_nonblocking(int fd) {
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

// A descriptor that becomes readable when `pid` ends, or -1 where the kernel
// (or a program the runner runs under, such as valgrind) has none; after
// the first refusal, not asked again.
int open_pidfd(pid_t pid) {
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) {
        return -1;
    }
    // By system call: the C library's wrapper is newer than some we build on.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ENOSYS) {
        unsupported.store(true, std::memory_order_relaxed);
    }
    return fd;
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
    Child child{.output = out[0], .messages = message[0], .start = Clock::now()};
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
    // Also here, so the group exists whichever of the two runs first.
    ::setpgid(child.pid, child.pid);
    // Read ends only: the child's writes must block on a full pipe, never
    // fail. Once the child has ended, what is left is read without waiting
    // for a descendant that may hold the pipe open forever.
    set_nonblocking(child.output);
    set_nonblocking(child.messages);
    child.ended = open_pidfd(child.pid);
    return child;
}

// Whether the child has ended (it is then a zombie until reaped).
bool has_ended(const Child& child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child.pid;
}

// How long poll may wait: until `deadline`, in steps that fit its int of
// milliseconds; without a pidfd, in short steps to look for the child's end.
int poll_timeout(const Child& child, std::optional<Clock::time_point> deadline) {
    constexpr int kEndCheck = 20;
    int timeout = child.ended >= 0 ? -1 : kEndCheck;
    if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        const int step = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
        timeout = timeout < 0 ? step : std::min(timeout, step);
    }
    return timeout;
}

// Appends what `fd` holds now; closes it at its end or on an error.
void read_available(int& fd, std::string& sink) {
    char buffer[65536];
    while (fd >= 0) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            sink.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            close_fd(fd);
        }
    }
}

// Reads the child's pipes until it has ended, killing its group once
// `kill_after` has passed since its start. Then its whole group is ended,
// so nothing it started lives on, and what the pipes hold is read without
// waiting for them to close. Returns whether the child was killed.
bool drain(Child& child, std::optional<std::chrono::milliseconds> kill_after, std::string& output,
           std::string& message) {
    const std::optional<Clock::time_point> deadline =
        kill_after ? std::optional(child.start + *kill_after) : std::nullopt;
    bool killed = false;
    // Until the child itself has ended: its pipes may close long before
    // (a test that closes its descriptors), or never (a daemon holds them).
    while (!has_ended(child)) {
        pollfd fds[3] = {
            {child.output, POLLIN, 0}, {child.messages, POLLIN, 0}, {child.ended, POLLIN, 0}};
        const int ready = ::poll(fds, 3, killed ? -1 : poll_timeout(child, deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (!killed && deadline && Clock::now() >= *deadline) {
            ::kill(-child.pid, SIGKILL);
            ::kill(child.pid, SIGKILL);
            killed = true;
        }
        read_available(child.output, output);
        read_available(child.messages, message);
    }
    ::kill(-child.pid, SIGKILL);
    read_available(child.output, output);
    read_available(child.messages, message);
    close_fd(child.output);
    close_fd(child.messages);
    close_fd(child.ended);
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
        return "the test's process was killed by " + describe_signal(WTERMSIG(status));
    }
    return "the test's process exited with status " + std::to_string(WEXITSTATUS(status));
}

// Fills in how the test went from its completion message and how its
// process ended. Only a completion message that says so is a pass.
void read_ending(const TestDescriptor& test, int status, const std::string& message,
                 std::optional<std::chrono::milliseconds> killed_at, TestResult& result) {
    result.status = Status::Failed;
    const bool exited = WIFEXITED(status);
    if (killed_at) {
        result.time_limit_exceeded = true;
        result.failure_message = "test ran past its critical time of " +
                                 std::to_string(killed_at->count()) + "ms (" +
                                 std::string(time_variable(test.kind)) + ") and was killed";
    } else if (message.starts_with(kPassed) && exited && WEXITSTATUS(status) == 0) {
        // Passed, or ended itself as ignored.
        result.skip_reason = read_skip_message(std::string_view(message).substr(1));
        result.status = result.skip_reason ? Status::Ignored : Status::Passed;
        return;
    } else if (message.starts_with(kFailed) && exited &&
               WEXITSTATUS(status) == kFailedCheckExitStatus) {
        // The child has written its own report and any note.
        result.failure_message = message.substr(1);
        return;
    } else if (message.empty()) {
        // A signal says by itself that the test did not get to its end.
        result.failure_message = describe_status(status);
        if (exited) {
            result.failure_message += " before the test completed";
        }
    } else {
        result.failure_message = "the test completed, but then " + describe_status(status);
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
    read_ending(test, status, message, killed ? kill_after : std::nullopt, result);
    return result;
}

std::expected<int, std::string> child_message_fd(std::string_view marker) {
    if (marker.size() == 1 && marker[0] >= '3' && marker[0] <= '9') {
        return marker[0] - '0';
    }
    return std::unexpected(std::string(kChildVariable) + std::string(kNotAChild));
}

void report_completion(int message_fd, bool passed, std::string_view text) {
    std::string message(1, passed ? kPassed : kFailed);
    message += text;
    (void)write_fully(message_fd, message);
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
    // What the test starts is not a runner's child: the marker and the
    // message descriptor stay with this process.
    ::unsetenv(std::string(kChildVariable).c_str());
    ::fcntl(message_fd, F_SETFD, FD_CLOEXEC);
    // Unbuffered, so standard output and standard error reach the pipe in the
    // order the test wrote them, as they would reach a shared capture buffer.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string thread_name(test->name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), thread_name.c_str());
    set_current_test_name(test->name);
    install_child_guards(message_fd);
    TestResult result;
    conclude(*test, run_test_function(*test), result);
    std::cout.flush();
    std::cerr << result.output << std::flush;
    const bool failed = result.status == Status::Failed;
    report_completion(message_fd, !failed,
                      failed ? result.failure_message
                      : result.status == Status::Ignored
                          ? skip_message(result.skip_reason.value_or(""))
                          : std::string());
    return failed ? kFailedCheckExitStatus : 0;
}

}  // namespace harness::detail
