#include "process/descendants.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "process/ending.hpp"

// Everything below runs in a signal handler too: system calls, stack
// buffers and atomics only.

namespace harness::detail {

int open_pidfd(pid_t pid) {
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) {
        return -1;
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ENOSYS) {
        unsupported.store(true, std::memory_order_relaxed);
    }
    return fd;
}

namespace {

// Children this process had before the run; left alone.
constexpr std::size_t kMaxKept = 64;
std::array<std::atomic<pid_t>, kMaxKept> g_kept{};
std::atomic<bool> g_watching{false};

// What watch_descendants changed, to put back when the run ends.
struct Replaced {
    int reaper = 0;
    bool interrupt = false;
    bool terminate = false;
};
Replaced g_replaced;

bool kept(pid_t pid) {
    for (const auto& slot : g_kept) {
        if (slot.load(std::memory_order_relaxed) == pid) {
            return true;
        }
    }
    return false;
}

// "/proc/self/task/TID/children" into `path`.
void children_path(const char* tid, char* path, std::size_t size) {
    constexpr char kPrefix[] = "/proc/self/task/";
    constexpr char kSuffix[] = "/children";
    std::size_t at = 0;
    for (const char* part : {kPrefix, tid, kSuffix}) {
        for (; *part != '\0' && at + 1 < size; ++part) {
            path[at++] = *part;
        }
    }
    path[at] = '\0';
}

// Calls `visit` for every pid listed in the children file at `path`.
template <class Visit>
void for_each_listed(const char* path, Visit& visit) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char buffer[4096];
    pid_t number = 0;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        for (ssize_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                number = number * 10 + (c - '0');
            } else if (number != 0) {
                visit(number);
                number = 0;
            }
        }
    }
    if (number != 0) {
        visit(number);
    }
    ::close(fd);
}

// Calls `visit` for every child of every thread of this process.
template <class Visit>
void for_each_child(Visit visit) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    alignas(dirent64) char entries[4096];
    for (;;) {
        const long count = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (count <= 0) {
            break;
        }
        for (long at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') {
                continue;
            }
            char path[64];
            children_path(entry->d_name, path, sizeof path);
            for_each_listed(path, visit);
        }
    }
    ::close(dir);
}

// The decimal digits of `number` into `out`, which holds 24 bytes.
void decimal(long number, char* out) {
    char reversed[24];
    std::size_t length = 0;
    do {
        reversed[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 && length < sizeof reversed - 1);
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = reversed[length - 1 - i];
    }
    out[length] = '\0';
}

bool has_children() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Ends the run's processes, then dies by `signal` as if never caught, so
// whoever started the runner sees how it ended.
void end_on_signal(int signal) {
    end_descendants();
    end_by_signal(signal);
}

// Whether it replaced the default action of `signal`.
bool end_on(int signal) {
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        return false;
    }
    struct sigaction action{};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signal, &action, nullptr) == 0;
}

// The default action of `signal` again, unless what handles it now is not
// end_on's.
void default_on(int signal) {
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != end_on_signal) {
        return;
    }
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void watch_descendants() {
    if (g_watching.exchange(true)) {
        return;
    }
    if (has_children()) {
        std::size_t count = 0;
        for_each_child([&count](pid_t pid) {
            if (count < kMaxKept) {
                g_kept[count++].store(pid, std::memory_order_relaxed);
            }
        });
    }
    g_replaced = {};
    ::prctl(PR_GET_CHILD_SUBREAPER, &g_replaced.reaper);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    g_replaced.interrupt = end_on(SIGINT);
    g_replaced.terminate = end_on(SIGTERM);
}

void unwatch_descendants() {
    if (!g_watching.exchange(false)) {
        return;
    }
    if (g_replaced.interrupt) {
        default_on(SIGINT);
    }
    if (g_replaced.terminate) {
        default_on(SIGTERM);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, g_replaced.reaper);
    g_replaced = {};
}

void stop_watching_descendants() {
    g_watching.store(false);
}

bool reap_adopted_orphans(std::span<const pid_t> waited_for) {
    if (!g_watching.load(std::memory_order_relaxed)) {
        return false;
    }
    char tid[24];
    decimal(::getpid(), tid);
    char path[64];
    children_path(tid, path, sizeof path);
    bool running = false;
    const auto reap = [&](pid_t pid) {
        if (kept(pid) || std::ranges::find(waited_for, pid) != waited_for.end()) {
            return;
        }
        siginfo_t info{};
        // si_pid stays 0 when the child has not ended.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid == 0) {
            running = true;
        }
    };
    for_each_listed(path, reap);
    return running;
}

void end_descendants() {
    if (!g_watching.load() || !has_children()) {
        return;
    }
    // Killing a process hands its children to this one, so look again
    // until a round finds none; a bound, against a test that forks forever.
    for (int round = 0; round < 1000; ++round) {
        bool found = false;
        for_each_child([&found](pid_t pid) {
            if (kept(pid)) {
                return;
            }
            found = true;
            // Its group too, which holds what it started unless that left.
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
        if (!found) {
            return;
        }
    }
}

}  // namespace harness::detail
