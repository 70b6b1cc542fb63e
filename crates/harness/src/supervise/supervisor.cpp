#include "supervise/supervisor.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "io/text.hpp"
#include "process/descendants.hpp"
#include "run/waiter.hpp"
#include "settings/time_limits.hpp"
#include "supervise/executor.hpp"
#include "supervise/executor_folder.hpp"
#include "supervise/suite_groups.hpp"
#include "transport/transport.hpp"

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

// What was reported reaches the output at least this often while events
// keep coming, and whenever the reporter sleeps.
constexpr auto kFlushEvery = std::chrono::milliseconds(1);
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

// A descriptor that becomes readable when `pid` ends, or -1 where the
// kernel (or a program the run is under) has none.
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

// How a process ended: "was killed by signal 9 (SIGKILL: Killed)", "exited
// with status 0".
std::string describe_end(int status) {
    if (WIFSIGNALED(status)) {
        return "was killed by " + describe_signal(WTERMSIG(status));
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// Tests that were running together when their executor died, run again
// alone: whether any of them ends its process by itself.
struct Suspects {
    std::string ending;  // how the shared process ended, as describe_end says
    std::size_t left = 0;
    bool culprit_found = false;
    std::vector<std::string> names;
};

// A test of an executor whose start the reporter has heard of and whose end
// it has not reported.
struct RunningSlot {
    std::size_t slot = 0;
    Clock::time_point since{};
    bool noticed = false;  // its long-running notice is out
};

struct Executor {
    pid_t pid = -1;
    int ended_fd = -1;
    std::unique_ptr<Channel> channel;
    std::vector<std::size_t> tests;      // positions in the plan, by slot
    std::vector<std::uint8_t> reported;  // 0 nothing, 1 its start, 2 its end
    // What the clock watches: a few tests at a time, however many the
    // executor was given, so the reporter's look at the clock as events
    // come costs no more with 100,000 tests than with ten.
    std::vector<RunningSlot> running;
    std::vector<std::uint32_t> running_at;  // by slot: its place in `running`, or kNotRunning
    std::shared_ptr<Suspects> suspects;     // a suspect's run alone
    std::optional<std::size_t> timed_out;
    std::size_t threads = 1;  // its workers
    // Removed with the executor, once it has ended.
    std::optional<ExecutorFolder> folder;
    bool ended = false;
    int status = 0;

    static constexpr std::uint32_t kNotRunning = UINT32_MAX;

    void start_running(std::size_t slot, Clock::time_point now) {
        if (running_at[slot] != kNotRunning) {
            running[running_at[slot]].since = now;
            return;
        }
        running_at[slot] = static_cast<std::uint32_t>(running.size());
        running.push_back({.slot = slot, .since = now});
    }
    void stop_running(std::size_t slot) {
        const std::uint32_t at = running_at[slot];
        if (at == kNotRunning) {
            return;
        }
        running[at] = running.back();
        running_at[running[at].slot] = at;
        running.pop_back();
        running_at[slot] = kNotRunning;
    }
};

class Supervisor {
public:
    Supervisor(std::span<const PlannedTest> tests, const RunSettings& settings,
               std::optional<std::uint64_t> shuffle_seed, RunObserver& observer)
        : tests_(tests), settings_(settings), shuffle_seed_(shuffle_seed), observer_(observer) {
        for (std::size_t i = 0; i < tests.size(); ++i) {
            pending_.push_back(i);
        }
    }

    void run();

private:
    // A test to run again alone, whose start is already reported: one of
    // several running when their executor died (`group`), or an innocent
    // one whose executor the reporter killed (no group).
    struct Suspect {
        std::size_t test;
        std::shared_ptr<Suspects> group;
    };

    // Tests run alone, isolated or suspected, take an executor each, and
    // so does each suite of the front end.
    [[nodiscard]] std::size_t most_executors() const {
        const bool several = settings_.isolate || settings_.group_by_suite || !suspects_.empty();
        return several ? std::max<std::size_t>(settings_.threads, 1) : 1;
    }
    void start_more();
    bool start(std::vector<std::size_t> tests, bool started, std::shared_ptr<Suspects> suspects);
    void fail_unstarted(const std::vector<std::size_t>& tests, bool started,
                        const std::string& why);
    std::size_t take_events(Executor& executor);
    void report_start(Executor& executor, std::size_t slot);
    // `died`: the test's process ended under it.
    void report_end(Executor& executor, std::size_t slot, TestResult result, bool died = false);
    void finish(Executor& executor);
    void account_for_dead(Executor& executor, const std::vector<std::size_t>& died);
    void end_suspect(Executor& executor, std::size_t slot, bool died);
    TestResult death_of(Executor& executor, std::size_t slot, const std::string& ending);
    void stop();
    bool has_ended(Executor& executor);
    void reap_orphans(Clock::time_point now, bool news);
    void watch_clock(Clock::time_point now);
    [[nodiscard]] std::optional<Clock::time_point> next_deadline() const;
    [[nodiscard]] bool news() const;
    [[nodiscard]] bool spin_for_news() const;
    void wait_for_news();
    void sleep(bool armed, std::optional<Clock::time_point> deadline);

    const std::span<const PlannedTest> tests_;
    const RunSettings& settings_;
    const std::optional<std::uint64_t> shuffle_seed_;
    RunObserver& observer_;
    std::deque<std::size_t> pending_;
    std::deque<Suspect> suspects_;
    std::vector<std::unique_ptr<Executor>> executors_;
    std::vector<std::string> run_failures_;
    bool stopping_ = false;
    Clock::time_point last_reap_{};
    bool orphans_run_ = false;  // at the last look
    // Events come faster than the reporter takes them (see wait_for_news).
    bool streaming_ = false;
    Clock::time_point last_flush_{};
};

void Supervisor::run() {
    last_flush_ = Clock::now();
    start_more();
    while (!executors_.empty()) {
        wait_for_news();
        std::size_t taken = 0;
        for (const auto& executor : executors_) {
            taken += take_events(*executor);
        }
        // More than one event since the last look: they come faster than
        // a wake-up.
        streaming_ = streaming_ || taken > 1;
        bool any = taken != 0;
        for (auto it = executors_.begin(); it != executors_.end();) {
            if (has_ended(**it)) {
                finish(**it);
                it = executors_.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        const auto now = Clock::now();
        reap_orphans(now, taken != 0);
        watch_clock(now);
        if (any && now - last_flush_ >= kFlushEvery) {
            observer_.flush();
            last_flush_ = now;
        }
        start_more();
    }
    for (const std::string& failure : run_failures_) {
        observer_.failed_outside_tests(failure);
    }
    observer_.flush();
}

void Supervisor::start_more() {
    while (!stopping_ && executors_.size() < most_executors()) {
        if (!suspects_.empty()) {
            const Suspect suspect = suspects_.front();
            suspects_.pop_front();
            start({suspect.test}, true, suspect.group);
            continue;
        }
        if (pending_.empty()) {
            return;
        }
        const std::size_t count = next_job_size(pending_, tests_, settings_);
        const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(count);
        std::vector<std::size_t> tests(pending_.begin(), end);
        pending_.erase(pending_.begin(), end);
        if (!start(std::move(tests), false, nullptr)) {
            return;
        }
    }
}

// Starts an executor for `tests`; when it cannot, puts them back while
// another executor runs (one ending frees what the system lacked), else
// fails them.
bool Supervisor::start(std::vector<std::size_t> tests, bool started,
                       std::shared_ptr<Suspects> suspects) {
    auto executor = std::make_unique<Executor>();
    auto channel = Channel::create(tests.size());
    std::string why;
    if (channel) {
        executor->channel = std::move(*channel);
        RunSettings settings = settings_;
        if (settings_.isolate || started) {
            settings.threads = 1;
        } else if (settings_.group_by_suite) {
            settings.threads = suite_job_threads(tests_[tests.front()], settings_);
            // One test at a time means one: no worker joins for tests that wait.
            settings.exact_threads = settings.exact_threads || settings.threads == 1;
        }
        settings.chunks = executor->channel.get();
        executor->channel->set_wait_until_reported(!settings.capture && settings.threads == 1);
        for (std::size_t slot = 0; slot < tests.size(); ++slot) {
            executor->channel->assign(slot, tests[slot]);
        }
        // Front-end suites assume they are the only tests running: where
        // several executors may run at once, each writes in a folder of its own.
        if (settings_.group_by_suite && most_executors() > 1) {
            executor->folder = ExecutorFolder::create();
        }
        const ExecutorJob job{.plan = tests_,
                              .tests = tests,
                              .settings = settings,
                              .channel = executor->channel.get(),
                              .shuffle_seed = shuffle_seed_,
                              .test_folder = executor->folder ? executor->folder->path() : ""};
        const auto pid = start_executor(job);
        if (pid) {
            executor->pid = *pid;
            executor->ended_fd = open_pidfd(*pid);
            executor->tests = std::move(tests);
            const std::size_t n = executor->tests.size();
            executor->reported.assign(n, started ? 1 : 0);
            executor->running_at.assign(n, Executor::kNotRunning);
            executor->suspects = std::move(suspects);
            executor->threads = settings.threads;
            executors_.push_back(std::move(executor));
            return true;
        }
        why = describe_errno(pid.error());
    } else {
        why = channel.error();
    }
    if (!executors_.empty()) {
        if (started) {
            suspects_.push_front({tests.front(), std::move(suspects)});
        } else {
            pending_.insert(pending_.begin(), tests.begin(), tests.end());
        }
        return false;
    }
    fail_unstarted(tests, started, "could not start the test's process: " + why);
    return true;
}

void Supervisor::fail_unstarted(const std::vector<std::size_t>& tests, bool started,
                                const std::string& why) {
    for (const std::size_t index : tests) {
        TestResult result;
        result.status = Verdict::Failed;
        result.failure_message = why;
        result.output = "note: " + why;
        if (!started) {
            observer_.test_started(tests_[index]);
        }
        observer_.test_finished(tests_[index], std::move(result));
    }
}

// Reports what the executor has published; returns how many events.
std::size_t Supervisor::take_events(Executor& executor) {
    Channel& channel = *executor.channel;
    std::size_t taken = 0;
    while (const Event* event = channel.next_event(executor.ended)) {
        ++taken;
        const std::size_t slot = event->slot;
        switch (static_cast<EventKind>(event->kind.load(std::memory_order_relaxed))) {
            case EventKind::Started:
                report_start(executor, slot);
                break;
            case EventKind::Finished:
                if (auto result = channel.result(slot)) {
                    report_end(executor, slot, std::move(*result));
                }
                break;
            case EventKind::StrayFailure:
                if (auto failure = channel.stray_text(*event)) {
                    run_failures_.push_back(std::move(*failure));
                }
                break;
            case EventKind::None:
                break;
        }
    }
    if (taken != 0) {
        if (!settings_.capture && settings_.threads == 1) {
            observer_.flush();
            last_flush_ = Clock::now();
        }
        channel.reported();
    }
    return taken;
}

void Supervisor::report_start(Executor& executor, std::size_t slot) {
    if (executor.reported[slot] == 2) {
        return;
    }
    executor.start_running(slot, Clock::now());
    if (executor.reported[slot] == 0) {
        executor.reported[slot] = 1;
        observer_.test_started(tests_[executor.tests[slot]]);
    }
}

void Supervisor::report_end(Executor& executor, std::size_t slot, TestResult result, bool died) {
    if (executor.reported[slot] == 2) {
        return;
    }
    if (executor.reported[slot] == 0) {
        report_start(executor, slot);
    }
    executor.reported[slot] = 2;
    executor.stop_running(slot);
    const bool failed = result.status == Verdict::Failed;
    observer_.test_finished(tests_[executor.tests[slot]], std::move(result));
    if (executor.suspects) {
        end_suspect(executor, slot, died);
    }
    if ((failed && settings_.fail_fast) || observer_.stop_requested()) {
        stop();
    }
}

void Supervisor::stop() {
    stopping_ = true;
    for (const auto& executor : executors_) {
        executor->channel->request_stop();
    }
}

bool Supervisor::has_ended(Executor& executor) {
    if (executor.ended) {
        return true;
    }
    int status = 0;
    const pid_t pid = ::waitpid(executor.pid, &status, WNOHANG);
    if (pid != executor.pid) {
        return false;
    }
    executor.ended = true;
    executor.status = status;
    return true;
}

// The executor has ended: every test it was given is reported, started
// again elsewhere, or run again alone.
void Supervisor::finish(Executor& executor) {
    // What its tests started in its group ends with it.
    ::kill(-executor.pid, SIGKILL);
    take_events(executor);
    if (executor.ended_fd >= 0) {
        ::close(executor.ended_fd);
    }
    Channel& channel = *executor.channel;
    std::vector<std::size_t> died;
    std::vector<std::size_t> unstarted;
    for (std::size_t slot = 0; slot < executor.tests.size(); ++slot) {
        if (executor.reported[slot] == 2) {
            continue;
        }
        switch (channel.state(slot)) {
            case SlotState::Finished:
                if (auto result = channel.result(slot)) {
                    report_end(executor, slot, std::move(*result));
                    break;
                }
                died.push_back(slot);
                break;
            case SlotState::Running:
                died.push_back(slot);
                break;
            case SlotState::NotStarted:
                if (executor.reported[slot] == 0) {
                    unstarted.push_back(executor.tests[slot]);
                } else {
                    died.push_back(slot);
                }
                break;
        }
    }
    // An executor that ended before it started any test (it died on its
    // way up, or stopped at once) would end the same way again: its first
    // test takes the blame, so the run always moves on.
    if (died.empty() && unstarted.size() == executor.tests.size() && !stopping_) {
        fail_unstarted(
            {unstarted.front()}, false,
            "the test's process " + describe_end(executor.status) + " before the test started");
        unstarted.erase(unstarted.begin());
    }
    pending_.insert(pending_.begin(), unstarted.begin(), unstarted.end());
    // A test whose process died between marking it running and saying so
    // is reported started now, as every test that ran is.
    for (const std::size_t slot : died) {
        if (executor.reported[slot] == 0) {
            report_start(executor, slot);
        }
    }
    account_for_dead(executor, died);
}

void Supervisor::account_for_dead(Executor& executor, const std::vector<std::size_t>& died) {
    const int status = executor.status;
    const bool clean =
        executor.channel->has_completed() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (executor.timed_out && settings_.enforced_limits) {
        // Killed by the reporter for one test's time: the others did
        // nothing wrong and start again.
        for (const std::size_t slot : died) {
            if (slot == *executor.timed_out) {
                const PlannedTest& planned = tests_[executor.tests[slot]];
                const auto limit = settings_.enforced_limits->of(planned.test->kind).critical;
                TestResult result;
                result.status = Verdict::Failed;
                result.time_limit_exceeded = true;
                result.failure_message =
                    "test ran past its critical time of " + std::to_string(limit.count()) + "ms (" +
                    std::string(time_variable(planned.test->kind)) + ") and was killed";
                result.output =
                    executor.channel->captured_so_far(slot) + "note: " + result.failure_message;
                report_end(executor, slot, std::move(result));
            } else {
                suspects_.push_back({executor.tests[slot], nullptr});
            }
        }
        return;
    }
    const std::string ending = describe_end(status);
    if (died.size() == 1 || executor.suspects || !settings_.find_culprits) {
        for (const std::size_t slot : died) {
            report_end(executor, slot, death_of(executor, slot, ending), true);
        }
        return;
    }
    if (died.empty()) {
        if (!clean) {
            run_failures_.push_back("the tests' process " + ending +
                                    (executor.channel->has_completed()
                                         ? " after its tests had ended"
                                         : " while none of its tests ran"));
        }
        return;
    }
    auto group = std::make_shared<Suspects>();
    group->ending = ending;
    group->left = died.size();
    for (const std::size_t slot : died) {
        group->names.emplace_back(tests_[executor.tests[slot]].test->name);
        suspects_.push_back({executor.tests[slot], group});
    }
}

// A suspect's run alone ended: when the last of its group ends and none of
// them ended its process alone, the crash is the run's, not one test's.
void Supervisor::end_suspect(Executor& executor, std::size_t /*slot*/, bool died) {
    Suspects& group = *executor.suspects;
    group.culprit_found = group.culprit_found || died;
    if (--group.left != 0 || group.culprit_found) {
        return;
    }
    std::string names;
    for (const std::string& name : group.names) {
        names += (names.empty() ? "'" : ", '") + name + "'";
    }
    run_failures_.push_back("the tests' process " + group.ending + " while the tests " + names +
                            " ran, and none of them did so when run alone");
}

TestResult Supervisor::death_of(Executor& executor, std::size_t slot, const std::string& ending) {
    Channel& channel = *executor.channel;
    TestResult result;
    result.status = Verdict::Failed;
    result.output = channel.captured_so_far(slot);
    if (auto words = channel.last_words(slot)) {
        result.failure_message = std::move(*words);
        return result;
    }
    result.failure_message = "the test's process " + ending;
    if (WIFEXITED(executor.status)) {
        result.failure_message += " before the test completed";
    }
    result.output += "note: " + result.failure_message;
    return result;
}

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
        for (RunningSlot& running : executor->running) {
            const std::size_t slot = running.slot;
            const PlannedTest& planned = tests_[executor->tests[slot]];
            const auto ran = now - running.since;
            if (!running.noticed && ran >= settings_.long_running_notice) {
                running.noticed = true;
                observer_.test_running_long(planned);
            }
            if (settings_.enforced_limits && !executor->timed_out && !planned.ignored &&
                ran >= settings_.enforced_limits->of(planned.test->kind).critical) {
                executor->timed_out = slot;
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
    for (const auto& executor : executors_) {
        for (const RunningSlot& running : executor->running) {
            if (!running.noticed) {
                consider(running.since + settings_.long_running_notice);
            }
            if (settings_.enforced_limits && !executor->timed_out) {
                const auto kind = tests_[executor->tests[running.slot]].test->kind;
                consider(running.since + settings_.enforced_limits->of(kind).critical);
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

}  // namespace

void supervise_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
                     std::optional<std::uint64_t> shuffle_seed, RunObserver& observer) {
    if (tests.empty() || settings.threads == 0) {
        return;
    }
    Supervisor supervisor(tests, settings, shuffle_seed, observer);
    supervisor.run();
}

}  // namespace harness::detail
