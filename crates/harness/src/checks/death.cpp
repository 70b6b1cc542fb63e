// Death checks: the statement runs in a forked child, which the check
// watches with a time limit and ends with its whole process group.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <variant>

#include <harness/death.hpp>
#include <harness/render.hpp>

#include "checks/pattern.hpp"
#include "checks/posix_pattern.hpp"
#include "execute/caught.hpp"
#include "execute/failure.hpp"
#include "io/text.hpp"

#if defined(__unix__) || defined(__APPLE__)
#define HARNESS_CAN_FORK 1
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/capture.hpp"
#include "execute/last_words.hpp"
#include "execute/test_state.hpp"
#include "io/fd_stream.hpp"
#include "process/descendants.hpp"
#include "process/ending.hpp"
#else
#define HARNESS_CAN_FORK 0
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define HARNESS_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HARNESS_LEAK_CHECKED 1
#endif

#ifdef HARNESS_LEAK_CHECKED
namespace {
// Set in a death check's child: its copy of the heap holds what the parent's
// other threads reach, which the leak check at its exit would take for leaks
// and turn into exit status 1.
volatile int g_in_death_child = 0;
}  // namespace

// The leak sanitizer's hook: no leak check at exit where it returns non-zero.
extern "C" int __lsan_is_turned_off() {  // NOLINT(bugprone-reserved-identifier)
    return g_in_death_child;
}
#endif

namespace harness::detail {
namespace {

// The most of the child's standard error kept, and shown in a failure.
constexpr std::size_t kKeptError = 1 << 20;
constexpr std::size_t kShownError = 4096;

std::string claim(const Death& death, std::string_view pattern, std::string_view statement) {
    std::string text = "assertion failed: ";
    text += statement;
    switch (death.kind) {
        case Death::Kind::Any:
            text += " ends the process";
            break;
        case Death::Kind::Signal:
            text += " is killed by " + describe_signal(death.value);
            break;
        case Death::Kind::ExitStatus:
            text += " exits with status " + std::to_string(death.value);
            break;
    }
    if (!pattern.empty()) {
        text += ", with standard error matching ";
        append_quoted(text, pattern);
    }
    return text;
}

void append_error(std::string& message, std::string_view error) {
    message += "\n  its standard error: ";
    append_quoted(message, error.substr(0, kShownError));
    if (error.size() > kShownError) {
        message += " ...";
    }
}

#if HARNESS_CAN_FORK

// What the child says on its status pipe when the statement did not end it.
constexpr char kReturned = 'r';
constexpr char kThrew = 't';
constexpr char kCheckFailed = 'c';
constexpr char kSkipped = 's';

[[noreturn]] void run_child(void (*body)(void*), void* context, int error_fd, int status_fd) {
    ::setpgid(0, 0);
#ifdef HARNESS_LEAK_CHECKED
    g_in_death_child = 1;
#endif
    // No test runs in this process: its guards, its capture and a build's
    // choice to end the process on a failed check are the parent's.
    forget_running_tests();
    set_end_process_on_failure(false);
    set_thread_capture(nullptr);
    set_thread_sink(nullptr);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT}) {
        std::signal(signal, SIG_DFL);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ::dup2(error_fd, STDERR_FILENO);
    ::close(error_fd);
    std::string said(1, kReturned);
    try {
        body(context);
    } catch (const CheckFailed&) {
        said = kCheckFailed;
    } catch (const SkipRequested&) {
        said = kSkipped;
    } catch (...) {
        said = kThrew + current_exception_description();
    }
    std::cout.flush();
    std::cerr.flush();
    static_cast<void>(write_fully(status_fd, said));
    end_process_now(0);
}

struct ChildEnd {
    int status = 0;
    bool timed_out = false;
    std::string error;  // what it wrote to standard error
    std::string said;   // on the status pipe
};

// Reads what is there now; false at the end of the pipe.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, std::min(static_cast<std::size_t>(got),
                                         kKeptError - std::min(kKeptError, into.size())));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// A descriptor that becomes readable when the child ends, so the watch
// wakes at its end rather than at its next short wait: the child's pipes
// close before it can be reaped, and a wait then would cost every death
// check its whole length. -1 where the kernel has none.
class EndDescriptor {
public:
    explicit EndDescriptor(pid_t pid) : fd_(open_pidfd(pid)) {}
    EndDescriptor(const EndDescriptor&) = delete;
    EndDescriptor& operator=(const EndDescriptor&) = delete;
    ~EndDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_ = -1;
};

ChildEnd watch(pid_t pid, int error_fd, int status_fd, std::chrono::milliseconds limit) {
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const EndDescriptor ended(pid);
    bool error_open = true;
    bool status_open = true;
    for (;;) {
        const bool reaped = ::waitpid(pid, &end.status, WNOHANG) == pid;
        if (error_open) {
            error_open = drain(error_fd, end.error);
        }
        if (status_open) {
            status_open = drain(status_fd, end.said);
        }
        if (reaped) {
            // What it started goes with it; then whatever they wrote last.
            ::kill(-pid, SIGKILL);
            static_cast<void>(drain(error_fd, end.error));
            static_cast<void>(drain(status_fd, end.said));
            return end;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
            }
            end.timed_out = true;
            return end;
        }
        // Without the end's descriptor, a short wait, so a child whose pipes
        // a grandchild holds open (or that has closed them) is still seen to
        // end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fds[3] = {{error_open ? error_fd : -1, POLLIN, 0},
                         {status_open ? status_fd : -1, POLLIN, 0},
                         {ended.fd(), POLLIN, 0}};
        const long long wait =
            ended.fd() >= 0 ? left.count() : std::min<long long>(left.count(), 20);
        static_cast<void>(::poll(fds, 3, static_cast<int>(wait)));
    }
}

// Why the child's ending is not the one expected, or nullopt when it is.
std::optional<std::string> wrong_ending(const ChildEnd& end, const Death& death,
                                        std::chrono::milliseconds limit) {
    if (end.timed_out) {
        return "the child was still running after " + std::to_string(limit.count()) +
               " ms, and was killed with its process group";
    }
    if (!end.said.empty()) {
        switch (end.said.front()) {
            case kThrew:
                return "the statement threw " + end.said.substr(1) + " instead";
            case kCheckFailed:
                return std::string("a check failed in the statement instead");
            case kSkipped:
                return std::string("the statement asked to skip instead");
            default:
                return std::string("the statement returned, and the process went on");
        }
    }
    if (WIFEXITED(end.status)) {
        const int code = WEXITSTATUS(end.status);
        const bool held = death.kind == Death::Kind::ExitStatus
                              ? code == death.value
                              : death.kind == Death::Kind::Any && code != 0;
        return held ? std::nullopt
                    : std::optional<std::string>("it exited with status " + std::to_string(code));
    }
    if (WIFSIGNALED(end.status)) {
        const int signal = WTERMSIG(end.status);
        const bool held = death.kind == Death::Kind::Any ||
                          (death.kind == Death::Kind::Signal && signal == death.value);
        return held ? std::nullopt
                    : std::optional<std::string>("it was killed by " + describe_signal(signal));
    }
    return std::string("it ended in a way the check cannot tell");
}

// A death check's pattern, compiled in the grammar its caller writes.
class CompiledPattern {
public:
    static std::expected<CompiledPattern, std::string> compile(std::string_view pattern,
                                                               PatternSyntax syntax) {
        if (syntax == PatternSyntax::PosixExtended) {
            auto posix = PosixPattern::compile(pattern);
            if (!posix) {
                return std::unexpected(posix.error());
            }
            return CompiledPattern(std::move(*posix));
        }
        auto regex = compile_pattern(pattern);
        if (!regex) {
            return std::unexpected(regex.error());
        }
        return CompiledPattern(std::move(*regex));
    }

    [[nodiscard]] bool search(const std::string& text) const {
        if (const auto* posix = std::get_if<PosixPattern>(&compiled_)) {
            return posix->search(text);
        }
        return std::regex_search(text, std::get<std::regex>(compiled_));
    }

private:
    explicit CompiledPattern(std::variant<std::regex, PosixPattern> compiled)
        : compiled_(std::move(compiled)) {}

    std::variant<std::regex, PosixPattern> compiled_;
};

// Runs the child; the reason the check failed, or nullopt when it held.
std::optional<std::string> death_failure(void (*body)(void*), void* context, const Death& death,
                                         const CompiledPattern& pattern, std::string& error) {
    int error_pipe[2];
    int status_pipe[2];
    if (::pipe(error_pipe) != 0) {
        return "the check could not make a pipe: " + std::string(std::strerror(errno));
    }
    if (::pipe(status_pipe) != 0) {
        ::close(error_pipe[0]);
        ::close(error_pipe[1]);
        return "the check could not make a pipe: " + std::string(std::strerror(errno));
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(error_pipe[0]);
        ::close(status_pipe[0]);
        run_child(body, context, error_pipe[1], status_pipe[1]);
    }
    ::close(error_pipe[1]);
    ::close(status_pipe[1]);
    if (pid < 0) {
        ::close(error_pipe[0]);
        ::close(status_pipe[0]);
        return "the check could not fork: " + std::string(std::strerror(errno));
    }
    // Also here, so a kill of the group cannot come before the child's own
    // setpgid.
    ::setpgid(pid, pid);
    ::fcntl(error_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(status_pipe[0], F_SETFL, O_NONBLOCK);
    ChildEnd end = watch(pid, error_pipe[0], status_pipe[0], death.limit);
    ::close(error_pipe[0]);
    ::close(status_pipe[0]);
    error = std::move(end.error);
    if (auto wrong = wrong_ending(end, death, death.limit)) {
        return wrong;
    }
    if (!pattern.search(error)) {
        return std::string("its standard error does not match the pattern");
    }
    return std::nullopt;
}

#endif

}  // namespace

std::optional<std::string> death_failure_message(void (*body)(void*), void* context,
                                                 const Death& death, std::string_view pattern,
                                                 PatternSyntax syntax,
                                                 std::string_view statement_text) {
    std::string message = claim(death, pattern, statement_text);
#if HARNESS_CAN_FORK
    const auto compiled = CompiledPattern::compile(pattern, syntax);
    if (!compiled) {
        message += "\n  the pattern is not a valid regular expression (" + compiled.error() +
                   "); the statement did not run";
        return message;
    }
    std::string error;
    const auto failure = death_failure(body, context, death, *compiled, error);
    if (!failure) {
        return std::nullopt;
    }
    message += "\n  " + *failure;
    append_error(message, error);
#else
    static_cast<void>(body);
    static_cast<void>(context);
    static_cast<void>(syntax);
    message +=
        "\n  death checks need fork(), which this platform does not offer; the statement "
        "did not run";
#endif
    return message;
}

bool check_death(Severity severity, void (*body)(void*), void* context, const Death& death,
                 std::string_view pattern, std::string_view statement_text,
                 std::source_location where) {
    const auto failure = death_failure_message(body, context, death, pattern,
                                               PatternSyntax::ECMAScript, statement_text);
    if (!failure) {
        return true;
    }
    report_failure(severity, *failure, where);
    return false;
}

}  // namespace harness::detail
