// Times whole processes side by side: runs each command of a group in turn,
// round after round, so that a change in the machine's load falls on all of
// them alike. Prints for each command its median wall time, processor time
// (user and system) and peak resident memory, and its ratios to the group's
// first command: the median of the ratios of the runs of one round, with the
// quartiles of those ratios for the wall time.
//
//   process_timer RUNS < COMMANDS
//
// COMMANDS has one command a line: a label, a tab, then the words of the
// command, split at spaces; leading NAME=VALUE words are set in its
// environment. Every command's output goes to /dev/null. A run that fails
// (exit status other than 0 and 101) stops the timer with an error.
//
// Output, one tab-separated line per command: label, wall ms, wall ratio,
// its lower and upper quartile, processor ms, processor ratio, peak KiB
// (every process added), peak ratio.
//
// The timer keeps itself small (no iostreams, linked as the harness's
// programs are): a started program's first moments, before it executes the
// command, are the timer's copy.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Traced rounds for the peaks, at most.
constexpr long kPeakRounds = 5;

struct Command {
    std::string label;
    std::vector<std::string> words;
    std::vector<std::string> environment;
    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;
    std::vector<double> peak_kib;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

std::vector<Command> read_commands(std::FILE* in) {
    std::vector<Command> commands;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        Command command;
        command.label = line.substr(0, tab);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            command.environment.emplace_back(*entry);
        }
        for (std::string& word : split(line.substr(tab + 1))) {
            if (command.words.empty() && word.find('=') != std::string::npos) {
                command.environment.push_back(std::move(word));
            } else {
                command.words.push_back(std::move(word));
            }
        }
        if (!command.words.empty()) {
            commands.push_back(std::move(command));
        }
    }
    return commands;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Runs the command once and records what it took; false when it failed.
bool run_once(Command& command, const posix_spawn_file_actions_t& quiet, bool record) {
    std::vector<char*> argv = pointers(command.words);
    std::vector<char*> envp = pointers(command.environment);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 101)) {
        return false;
    }
    if (record) {
        const auto ms = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
        };
        command.wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        command.cpu_ms.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    }
    return true;
}

// What /proc says of thread `tid`: its process and that process's peak
// resident memory so far, in KiB.
struct Reading {
    pid_t process = 0;
    long peak_kib = 0;
};

std::optional<Reading> read_status(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(tid));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return std::nullopt;
    }
    Reading reading;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        long value = 0;
        if (std::sscanf(line, "Tgid: %ld", &value) == 1) {
            reading.process = static_cast<pid_t>(value);
        } else if (std::sscanf(line, "VmHWM: %ld", &value) == 1) {
            reading.peak_kib = value;
        }
    }
    std::fclose(file);
    return reading;
}

// Runs the command once, traced with every process and thread it starts,
// and returns the peaks of all its processes added; nullopt when it failed
// or could not be traced.
std::optional<double> traced_peak(Command& command) {
    std::vector<char*> argv = pointers(command.words);
    std::vector<char*> envp = pointers(command.environment);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(126);
        }
        ::raise(SIGSTOP);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    constexpr long kOptions = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                              PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
    std::map<pid_t, long> peaks;  // by process
    std::set<pid_t> known;        // threads seen stopped once
    int top_status = -1;
    bool options_set = false;
    for (;;) {
        int status = 0;
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;  // no tracee is left
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == pid) {
                top_status = status;
            }
            continue;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        int deliver = 0;
        if (!options_set) {
            options_set = ::ptrace(PTRACE_SETOPTIONS, tid, nullptr, kOptions) == 0;
            known.insert(tid);
        } else if (event == PTRACE_EVENT_EXIT) {
            if (const auto reading = read_status(tid)) {
                long& peak = peaks[reading->process];
                peak = std::max(peak, reading->peak_kib);
            }
        } else if (event == 0) {
            // A signal. A new thread or process's first stop (the SIGSTOP
            // tracing gives it) and the tracer's traps are not the tracee's;
            // any other is, and is passed on. Other events (a start, an
            // exec) leave nothing to read yet.
            const bool first_stop = known.insert(tid).second && signal == SIGSTOP;
            if (!first_stop && signal != SIGTRAP) {
                deliver = signal;
            }
        }
        ::ptrace(PTRACE_CONT, tid, nullptr, deliver);
    }
    if (!options_set || !WIFEXITED(top_status) ||
        (WEXITSTATUS(top_status) != 0 && WEXITSTATUS(top_status) != 101)) {
        return std::nullopt;
    }
    double total = 0;
    for (const auto& [process, peak] : peaks) {
        total += static_cast<double>(peak);
    }
    return total;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

}  // namespace

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (runs <= 0) {
        std::fputs("usage: process_timer RUNS < COMMANDS\n", stderr);
        return 2;
    }
    std::vector<Command> commands = read_commands(stdin);
    if (commands.empty()) {
        std::fputs("process_timer: no commands\n", stderr);
        return 2;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // One round unrecorded, so caches and the page cache are warm for all.
    for (long round = -1; round < runs; ++round) {
        for (Command& command : commands) {
            if (!run_once(command, quiet, round >= 0)) {
                std::fprintf(stderr, "process_timer: %s failed\n", command.label.c_str());
                return 1;
            }
        }
    }
    // Peaks vary little from run to run; a few traced rounds do.
    for (long round = 0; round < std::min(runs, kPeakRounds); ++round) {
        for (Command& command : commands) {
            const std::optional<double> peak = traced_peak(command);
            if (!peak) {
                std::fprintf(stderr, "process_timer: %s failed under tracing\n",
                             command.label.c_str());
                return 1;
            }
            command.peak_kib.push_back(*peak);
        }
    }
    const Command& base = commands.front();
    // Each run against the first command's run of the same round.
    const auto ratios = [](const std::vector<double>& values, const std::vector<double>& bases) {
        std::vector<double> result;
        result.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            result.push_back(values[i] / bases[i]);
        }
        return result;
    };
    for (const Command& c : commands) {
        const std::vector<double> wall = ratios(c.wall_ms, base.wall_ms);
        std::printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.0f\t%.3f\n", c.label.c_str(),
                    quantile(c.wall_ms, 0.5), quantile(wall, 0.5), quantile(wall, 0.25),
                    quantile(wall, 0.75), quantile(c.cpu_ms, 0.5),
                    quantile(ratios(c.cpu_ms, base.cpu_ms), 0.5), quantile(c.peak_kib, 0.5),
                    quantile(ratios(c.peak_kib, base.peak_kib), 0.5));
    }
    return 0;
}
