#include "run/waiting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace harness::detail {
namespace {

std::optional<std::int64_t> cpu_time_ns(clockid_t clock) {
    timespec time{};
    if (::clock_gettime(clock, &time) != 0) {
        return std::nullopt;  // the thread has just ended
    }
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// Whether the thread `tid` of this process is runnable now (running, or
// waiting for a processor), as the kernel's state letter says; nullopt when
// that cannot be read.
std::optional<bool> runnable(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 512> text{};
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    // "tid (name) S ...": the name may hold anything, the state follows the
    // last parenthesis.
    const std::string_view stat(text.data(), static_cast<std::size_t>(got));
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) {
        return std::nullopt;
    }
    return stat[close + 2] == 'R';
}

}  // namespace

WaitWatch::WaitWatch(clockid_t clock, Clock::time_point now) : clock_(clock) {
    if (const auto cpu = cpu_time_ns(clock_)) {
        measured_ = true;
        at_ = now;
        cpu_ns_ = *cpu;
    }
}

bool WaitWatch::look(std::int64_t since, pid_t tid, Clock::time_point now) {
    // Between tests, and until a test has run a window, the worker's last
    // verdict stands: its next test most likely does as the last one did.
    if (since == 0) {
        return waiting_;
    }
    const auto started = Clock::time_point(std::chrono::nanoseconds(since));
    // Measured from the last look, or from the test's start where that is
    // later: what the thread used since a look before the test started is
    // more than the test used, so a test that waits by that measure waits.
    const auto from = measured_ ? std::max(started, at_) : started;
    if (now - from < kWindow) {
        return waiting_;
    }
    const auto cpu = cpu_time_ns(clock_);
    if (!cpu) {
        return waiting_;
    }
    if (measured_ && at_ >= started - kWindow) {
        const auto used = std::chrono::nanoseconds(*cpu - cpu_ns_);
        // Little time on a processor may also be a thread that waited for
        // one, on a machine busy with other work: one that is runnable now
        // computes.
        waiting_ = 4 * used < now - from && (tid == 0 || !runnable(tid).value_or(false));
    }
    // Else no look near the test's start: the next one measures.
    measured_ = true;
    at_ = now;
    cpu_ns_ = *cpu;
    return waiting_;
}

std::optional<WaitWatch::Clock::time_point> WaitWatch::next_look(std::int64_t since) const {
    if (since == 0) {
        return std::nullopt;
    }
    const auto started = Clock::time_point(std::chrono::nanoseconds(since));
    return (measured_ ? std::max(started, at_) : started) + kWindow;
}

}  // namespace harness::detail
