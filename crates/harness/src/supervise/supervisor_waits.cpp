// How the reporter waits for its executors' news, and what it does by
// time while it waits: orphans reaped, notices and time limits.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

#include "process/descendants.hpp"
#include "supervise/supervisor_state.hpp"

namespace harness::detail::supervision {
namespace {

// How long the reporter looks for news before it sleeps, where a processor
// is free for the executor: a wake-up through the kernel costs more.
constexpr auto kSpin = std::chrono::microseconds(50);
// Without a pidfd (under valgrind, say), how often the reporter looks
// whether an executor has ended.
constexpr int kEndCheckMs = 20;
// The reporter looks up at least this often, so that what is due by time
// (a report file's next version) is written while tests run long.
constexpr int kLookUpMs = 1000;
// Orphans that have ended are reaped at most this often as news comes, and,
// while orphans run, at least every kLookAgain: a test's processes are
// killed as it ends and die a moment later, and a daemon may end any time.
constexpr auto kReapEvery = std::chrono::milliseconds(5);
constexpr auto kLookAgain = std::chrono::milliseconds(20);
// How long the reporter pauses while events stream in.
constexpr auto kStreamPause = std::chrono::milliseconds(1);

}  // namespace

// Orphans the reporter adopted are reaped as they end, so they do not pile
// up under a process limit: at most every kReapEvery as news comes (a test
// that just ended may have left some), and every kLookAgain while some run.
void Supervisor::reap_orphans(Clock::time_point now, bool news) {
    if (now - last_reap_ < kReapEvery) {
        orphans_run_ = orphans_run_ || news;
        return;
    }
    std::vector<pid_t> executors;
    executors.reserve(executors_.size());
    for (const auto& executor : executors_) {
        executors.push_back(executor->pid);
    }
    orphans_run_ = reap_adopted_orphans(executors);
    last_reap_ = now;
}

void Supervisor::watch_clock(Clock::time_point now) {
    for (const auto& executor : executors_) {
        for (Running& running : executor->running) {
            const PlannedTest& planned = tests_[test_of(*executor, running.slot)];
            const auto ran = now - running.since;
            if (!running.noticed && ran >= settings_.long_running_notice) {
                running.noticed = true;
                observer_.test_running_long(planned);
            }
            if (settings_.enforced_limits && !executor->timed_out && !planned.ignored &&
                ran >= settings_.enforced_limits->of(planned.test->kind).critical) {
                executor->timed_out = running.slot;
                ::kill(-executor->pid, SIGKILL);
                ::kill(executor->pid, SIGKILL);
            }
        }
    }
}

std::optional<Clock::time_point> Supervisor::next_deadline() const {
    std::optional<Clock::time_point> earliest;
    const auto consider = [&](Clock::time_point due) {
        earliest = earliest ? std::min(*earliest, due) : due;
    };
    if (orphans_run_) {
        consider(last_reap_ + kLookAgain);
    }
    if (board_ != nullptr && !stopping_ && board_->cursor() != board_->size()) {
        if (const auto due = GrowthRule::slow_tests_due(claimers_view())) {
            consider(*due);
        }
    }
    for (const auto& executor : executors_) {
        for (const Running& running : executor->running) {
            if (!running.noticed) {
                consider(running.since + settings_.long_running_notice);
            }
            if (settings_.enforced_limits && !executor->timed_out) {
                const PlannedTest& planned = tests_[test_of(*executor, running.slot)];
                consider(running.since +
                         settings_.enforced_limits->of(planned.test->kind).critical);
            }
        }
    }
    return earliest;
}

bool Supervisor::news() const {
    return std::ranges::any_of(executors_, [](const auto& e) { return e->channel->has_event(); });
}

// Looks for news a moment before sleeping, where a processor is free for
// it beside every busy thread: each executor's workers and its pool's main
// thread.
bool Supervisor::spin_for_news() const {
    // A front-end run's executors mostly hold one worker each; elsewhere
    // every executor counts as a full pool.
    std::size_t busy = 0;
    for (const auto& executor : executors_) {
        busy += (settings_.group_by_suite ? executor->threads : settings_.threads) + 1;
    }
    if (settings_.processors <= busy) {
        return false;
    }
    const auto until = Clock::now() + kSpin;
    for (unsigned i = 1; !news(); ++i) {
        if (i % 16 == 0 && Clock::now() >= until) {
            return news();
        }
    }
    return true;
}

void Supervisor::wait_for_news() {
    const auto start = Clock::now();
    wait_for_any_news();
    growth_.waited(Clock::now() - start);
}

void Supervisor::wait_for_any_news() {
    if (news() || spin_for_news()) {
        return;
    }
    observer_.flush();
    last_flush_ = Clock::now();
    // While events stream in, a pause without asking to be woken costs the
    // writers no system call at all; a pause without news ends the stream.
    // Not where an executor waits for what it sent to be written out.
    if (streaming_ && settings_.capture) {
        sleep(false, Clock::now() + kStreamPause);
        streaming_ = news();
        return;
    }
    sleep(true, next_deadline());
}

// Sleeps until an executor ends, `deadline` passes, or (when `armed`) an
// event arrives.
void Supervisor::sleep(bool armed, std::optional<Clock::time_point> deadline) {
    std::vector<pollfd> fds;
    bool without_pidfd = false;
    for (const auto& executor : executors_) {
        if (armed) {
            if (!executor->channel->arm_wake()) {
                for (const auto& other : executors_) {
                    other->channel->disarm_wake();
                }
                return;
            }
            fds.push_back({executor->channel->wake_fd(), POLLIN, 0});
        }
        if (executor->ended_fd >= 0) {
            fds.push_back({executor->ended_fd, POLLIN, 0});
        } else {
            without_pidfd = true;
        }
    }
    if (const auto clock = next_deadline(); !armed && clock) {
        deadline = deadline ? std::min(*deadline, *clock) : clock;
    }
    int timeout = without_pidfd ? kEndCheckMs : kLookUpMs;
    if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        const int step = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
        timeout = std::min(timeout, step);
    }
    while (::poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) {
    }
    if (armed) {
        for (const auto& executor : executors_) {
            executor->channel->disarm_wake();
        }
    }
}

}  // namespace harness::detail::supervision
