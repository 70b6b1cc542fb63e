/*
 * Starts a program with its standard output and error joined to pipes, and collects what it
 * writes. run_process makes the pipes and hands the write ends to spawn, which closes the parent's
 * copies once the child has its own; read_until_closed then drains the read ends, and the child is
 * reaped last. The order matters: a write end left open in the parent would keep the end of file
 * from arriving, and a child waited for before its pipes are drained could block on a full one.
 * normalise_report stands apart and works on text alone.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace harness::testing {
namespace {

// The posix_spawn functions return the error number instead of setting errno, so the result itself
// is what strerror gets.
void check(int result, const char* what) {
    if (result != 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
    }
}

// Inherited entries are filtered first and the options' own added last. A variable the options set
// is dropped from the inherited ones, so the child does not see two entries of that name.
std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool overridden = std::any_of(options.env.begin(), options.env.end(),
                                            [&](const auto& set) { return set.first == name; });
        // The colour conventions too: a caller's CLICOLOR_FORCE would colour
        // every expected report.
        if (!overridden && !name.starts_with("SERVICE_TEST_") &&
            !name.starts_with("HARNESS_FIXTURE_") && name != "NO_COLOR" &&
            name != "CLICOLOR_FORCE") {
            env.emplace_back(text);
        }
    }
    // These bypass the filter above, which is how a test can set a HARNESS_FIXTURE_* variable
    // although inherited ones are removed.
    for (const auto& [name, value] : options.env) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// Texts a spawned program takes as its argument or environment list: views
// of `texts`, ended by a null pointer.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    // The pointers lead into the strings' own storage, so `texts` must outlive the result and stay
    // unchanged while it is in use.
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The child's end of its output pipes, as the options ask.
void add_output_actions(posix_spawn_file_actions_t& actions, const ProcessOptions& options, int out,
                        int err) {
    if (options.no_stdout) {
        check(posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO), "close");
    } else if (options.stdout_path.empty()) {
        // dup2 gives a copy without the close-on-exec flag, so the child keeps its standard stream
        // while the pipe's original ends close at exec.
        check(posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO), "dup2");
    } else {
        // The file is opened in the child and without O_CREAT, so the path has to exist already.
        check(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_path.c_str(),
                                               O_WRONLY, 0),
              "open");
    }
    check(posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO), "dup2");
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const ProcessOptions& options, int out, int err) {
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    add_output_actions(actions, options, out, err);
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = child_environment(options);
    const std::vector<char*> argv = pointers_to(argv_text);
    const std::vector<char*> envp = pointers_to(env_text);
    pid_t pid = 0;
    // The result is kept until the actions and the parent's write ends are released, so a failed
    // start does not leave those open when check throws.
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
    ::close(err);
    check(spawned, "posix_spawn");
    return pid;
}

// Reads the child's output pipes (`out` is -1 where it was closed) into
// `result` until both close, sending the options' signal when asked and
// killing a child that runs past its time.
void read_until_closed(pid_t pid, int out, int err, const ProcessOptions& options,
                       ProcessResult& result) {
    // poll skips a negative descriptor and reports no events for it, so -1 can mark a closed pipe
    // without reordering the arrays.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = (out >= 0 ? 1 : 0) + 1;
    const auto deadline = std::chrono::steady_clock::now() + options.kill_after;
    if (options.first_read_after.count() > 0) {
        ::poll(nullptr, 0, static_cast<int>(options.first_read_after.count()));
    }
    // With no signal asked for, this starts out true and the file is never looked for.
    bool signalled = options.signal == 0;
    while (open_count > 0) {
        if (!signalled && ::access(options.signal_when.c_str(), F_OK) == 0) {
            ::kill(pid, options.signal);
            signalled = true;
        }
        if (!result.hung && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // Reading goes on after the kill, so what the child had already written still reaches
            // the result.
            result.hung = true;
        }
        // Something the killed process left behind may hold its pipes.
        if (result.hung && std::chrono::steady_clock::now() >= deadline + std::chrono::seconds(2)) {
            break;
        }
        // The wait ends after 20 ms even when the child is silent, so the signal file and the
        // deadline keep being checked.
        const int ready = ::poll(fds, 2, 20);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // A closed write end may show as POLLHUP without POLLIN; the read that follows then
            // returns 0 and closes the pipe below.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child, which would otherwise hold a
    // read end of its own output.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // This comes before the start, so already the child's first write finds no reader.
    if (options.close_stdout) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    // The flag belongs to the open pipe and not to the descriptor, so the child's copy made by
    // dup2 is non-blocking too.
    if (options.nonblocking_stdout) {
        ::fcntl(out_pipe[1], F_SETFL, ::fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
    }
    const pid_t pid = spawn(program, args, options, out_pipe[1], err_pipe[1]);
    ProcessResult result;
    read_until_closed(pid, out_pipe[0], err_pipe[0], options, result);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string normalise_report(std::string text) {
    static const std::regex run_time(R"(finished in [0-9]+\.[0-9]{2}s)");
    static const std::regex test_time(R"( <[0-9]+\.[0-9]{3}s>)");
    static const std::regex ran_for(R"(ran for [0-9]+\.[0-9]{3}s)");
    static const std::regex column(R"((\.cpp:[0-9]+):[0-9]+:)");
    // The inserted placeholders hold no digits, so a later pattern cannot match what an earlier
    // one put in.
    text = std::regex_replace(text, run_time, "finished in <TIME>s");
    text = std::regex_replace(text, test_time, " <TIME>");
    text = std::regex_replace(text, ran_for, "ran for <TIME>s");
    return std::regex_replace(text, column, "$1:<COL>:");
}

}  // namespace harness::testing
