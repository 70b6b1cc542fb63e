#include "supervise/supervisor.hpp"

#include <poll.h>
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
#include "run/growth.hpp"
#include "run/waiter.hpp"
#include "settings/time_limits.hpp"
#include "supervise/executor.hpp"
#include "supervise/executor_folder.hpp"
#include "supervise/suite_board.hpp"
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

// A test the reporter has heard start in an executor and not yet end.
struct Running {
    std::size_t slot = 0;
    Clock::time_point since{};
    bool noticed = false;  // its long-running notice is out
};

struct Executor {
    pid_t pid = -1;
    int ended_fd = -1;
    std::unique_ptr<Channel> channel;
    std::vector<std::size_t> tests;  // positions in the plan, by slot
    // Its name on the board, where it claims suites as it goes, its slots
    // the plan's positions; 0: it runs `tests`.
    std::uint32_t claimer = 0;
    std::vector<Running> running;
    Clock::time_point launched{};        // when its start began
    bool started_any = false;            // a test of it was heard to start
    Clock::time_point first_start{};     // when it was
    std::shared_ptr<Suspects> suspects;  // a suspect's run alone
    std::optional<std::size_t> timed_out;
    std::size_t threads = 1;  // its workers
    // Removed with the executor, once it has ended.
    std::optional<ExecutorFolder> folder;
    bool ended = false;
    int status = 0;
};

class Supervisor {
public:
    Supervisor(std::span<const PlannedTest> tests, const RunSettings& settings,
               std::optional<std::uint64_t> shuffle_seed, RunObserver& observer)
        : tests_(tests),
          settings_(settings),
          shuffle_seed_(shuffle_seed),
          observer_(observer),
          reported_(tests.size(), 0) {
        if (settings.group_by_suite && !settings.isolate && make_board()) {
            return;
        }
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
    bool make_board();
    void start_more();
    bool start(std::vector<std::size_t> given, bool started, std::shared_ptr<Suspects> suspects);
    [[nodiscard]] std::size_t claimers_wanted(Clock::time_point now);
    [[nodiscard]] GrowthRule::View claimers_view() const;
    bool start_claimer();
    bool launch(std::unique_ptr<Executor>& executor, ExecutorJob job, std::string& why);
    void blame_next_suite(const std::string& why);
    bool take_back_lost();
    [[nodiscard]] std::size_t test_of(const Executor& executor, std::size_t slot) const {
        return executor.claimer != 0 ? slot : executor.tests[slot];
    }
    [[nodiscard]] bool accepts(const Executor& executor, std::size_t slot);
    [[nodiscard]] std::vector<std::size_t> given_slots(const Executor& executor) const;
    void fail_unstarted(const std::vector<std::size_t>& tests, bool started,
                        const std::string& why);
    std::size_t take_events(Executor& executor);
    void report_start(Executor& executor, std::size_t slot);
    // `died`: the test's process ended under it.
    void report_end(Executor& executor, std::size_t slot, TestResult result, bool died = false);
    void finish(Executor& executor);
    struct Unfinished {
        std::vector<std::size_t> died;       // slots whose test was under way
        std::vector<std::size_t> unstarted;  // tests to start elsewhere
    };
    Unfinished report_finished(Executor& executor);
    void account_for_dead(Executor& executor, const std::vector<std::size_t>& died);
    [[nodiscard]] static bool ended_cleanly(const Executor& executor);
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
    void wait_for_any_news();
    void sleep(bool armed, std::optional<Clock::time_point> deadline);

    const std::span<const PlannedTest> tests_;
    const RunSettings& settings_;
    const std::optional<std::uint64_t> shuffle_seed_;
    RunObserver& observer_;
    std::deque<std::size_t> pending_;
    // By position in the plan: 0 nothing reported, 1 its start, 2 its end.
    std::vector<std::uint8_t> reported_;
    // A front-end run's suites that executors claim as they go: the board,
    // where each begins and ends as the reporter made it, each test's suite
    // on it (kNoSuite: none), and the tests of the suites from each on.
    static constexpr std::uint32_t kNoSuite = ~std::uint32_t{0};
    std::unique_ptr<SuiteBoard> board_;
    std::vector<SuiteSpan> suites_;
    std::vector<std::uint32_t> suite_at_;
    // Who claimed each suite, as the board named it when the reporter first
    // took an event of it (0: none yet): kept here, where no test writes, so
    // that a test writing over the board cannot take a suite from the
    // executor running it.
    std::vector<std::uint32_t> claimed_by_;
    std::vector<std::size_t> tests_from_;
    std::uint32_t claimers_named_ = 0;
    bool swept_ = false;  // take_back_lost looked
    // When one more claimer is worth its start, as for the pool's workers.
    GrowthRule growth_;
    // Tests the claimers finished, and the time the claimers that ended
    // spent from their first test's start on.
    std::size_t claimed_finished_ = 0;
    Clock::duration ended_claimers_busy_{};
    // How long the first claimer took from its start to its first test's.
    std::optional<Clock::duration> claimer_start_cost_;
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
    // None is adopted before the first test has run: the first look waits
    // its turn, so a run shorter than that leaves its orphans to the sweep
    // at its end and reads no list of children on its way.
    last_reap_ = last_flush_;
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
        if (executors_.empty() && take_back_lost()) {
            start_more();
        }
    }
    for (const std::string& failure : run_failures_) {
        observer_.failed_outside_tests(failure);
    }
    observer_.flush();
}

// Puts a front-end run's suites that run one test at a time on a board for
// executors to claim; false where it cannot be made (the suites then go to
// executors in jobs, as every other run's tests).
bool Supervisor::make_board() {
    SuiteSplit split = split_suites(tests_, settings_);
    auto board = SuiteBoard::create(split.claimed, tests_.size());
    if (!board) {
        return false;
    }
    board_ = std::move(*board);
    suites_ = std::move(split.claimed);
    pending_ = std::move(split.alone);
    suite_at_.assign(tests_.size(), kNoSuite);
    claimed_by_.assign(suites_.size(), 0);
    tests_from_.assign(suites_.size() + 1, 0);
    for (std::size_t suite = suites_.size(); suite-- != 0;) {
        const SuiteSpan& span = suites_[suite];
        tests_from_[suite] = tests_from_[suite + 1] + (span.end - span.begin);
        for (std::size_t test = span.begin; test < span.end; ++test) {
            suite_at_[test] = static_cast<std::uint32_t>(suite);
        }
    }
    return true;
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
            break;
        }
        const std::size_t count = next_job_size(pending_, tests_, settings_);
        const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(count);
        std::vector<std::size_t> tests(pending_.begin(), end);
        pending_.erase(pending_.begin(), end);
        if (!start(std::move(tests), false, nullptr)) {
            return;
        }
    }
    for (std::size_t more = claimers_wanted(Clock::now());
         more != 0 && !stopping_ && executors_.size() < most_executors(); --more) {
        if (!start_claimer()) {
            return;
        }
    }
}

// How many more executors to start that claim suites: one while none does
// and suites are left, then as many as the growth rules say, going by the
// claimers as the pool goes by its workers.
std::size_t Supervisor::claimers_wanted(Clock::time_point now) {
    if (board_ == nullptr || board_->cursor() == board_->size()) {
        return 0;
    }
    const bool any = std::ranges::any_of(executors_, [](const auto& e) { return e->claimer != 0; });
    if (!any) {
        return 1;
    }
    // What one more claimer would take on goes by the claimers' own time
    // per test: the tests' times leave out what an executor spends between
    // them, which for short tests is most of it.
    Clock::duration busy = ended_claimers_busy_;
    for (const auto& executor : executors_) {
        if (executor->claimer != 0 && executor->started_any) {
            busy += now - executor->first_start;
        }
    }
    growth_.finished_so_far(claimed_finished_, busy);
    const GrowthRule::View view = claimers_view();
    // One more claimer is of use only if the claimers there are would still
    // be busy well after it has started: a run of short suites ends in the
    // first executor.
    if (claimed_finished_ != 0 && claimer_start_cost_) {
        const auto left = busy / static_cast<Clock::rep>(claimed_finished_) *
                          static_cast<Clock::rep>(view.left) /
                          static_cast<Clock::rep>(std::max<std::size_t>(view.working, 1));
        if (left < 2 * *claimer_start_cost_) {
            return 0;
        }
    }
    return growth_.to_start(view, now);
}

GrowthRule::View Supervisor::claimers_view() const {
    // A claimer counts as started as soon as it is forked: it takes far
    // longer than a thread to run its first test, and the run's claimers
    // should not wait on each new one's start to double again. Whether one
    // more is worth its start is claimers_wanted's to say.
    GrowthRule::View view{.working = 0,
                          .cap = most_executors(),
                          .all_started = true,
                          .left = board_ != nullptr ? tests_from_[board_->cursor()] : 0,
                          .stopping = stopping_,
                          .running = 0,
                          .youngest = {},
                          .oldest = Clock::time_point::max()};
    for (const auto& executor : executors_) {
        if (executor->claimer == 0) {
            // It holds a place the claimers cannot have.
            view.cap -= std::min<std::size_t>(view.cap, 1);
            continue;
        }
        ++view.working;
        if (!executor->running.empty()) {
            ++view.running;
            view.youngest = std::max(view.youngest, executor->running.front().since);
            view.oldest = std::min(view.oldest, executor->running.front().since);
        }
    }
    view.cap = std::max(view.cap, view.working);
    return view;
}

// Starts an executor for `tests`; when it cannot, puts them back while
// another executor runs (one ending frees what the system lacked), else
// fails them.
bool Supervisor::start(std::vector<std::size_t> given, bool started,
                       std::shared_ptr<Suspects> suspects) {
    auto executor = std::make_unique<Executor>();
    // One list of the tests, the executor's: each copy made before the fork
    // would count in the memory of both processes.
    executor->tests = std::move(given);
    const std::vector<std::size_t>& tests = executor->tests;
    auto channel = Channel::create(tests.size());
    std::string why;
    if (channel) {
        executor->channel = std::move(*channel);
        RunSettings settings = settings_;
        if (settings_.isolate || started) {
            settings.threads = 1;
        } else if (settings_.group_by_suite) {
            settings.threads = suite_job_threads(tests_[tests.front()], settings_);
        }
        for (std::size_t slot = 0; slot < tests.size(); ++slot) {
            executor->channel->assign(slot, tests[slot]);
        }
        executor->suspects = suspects;
        const ExecutorJob job{.plan = tests_,
                              .tests = tests,
                              .settings = settings,
                              .channel = executor->channel.get(),
                              .shuffle_seed = shuffle_seed_,
                              .test_folder = {},
                              .board = nullptr,
                              .claimer = 0};
        if (launch(executor, job, why)) {
            return true;
        }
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

// Starts an executor that claims suites as it goes; when it cannot, leaves
// the suites on the board while another executor runs, else fails them all.
bool Supervisor::start_claimer() {
    auto executor = std::make_unique<Executor>();
    auto channel = Channel::create(tests_.size());
    std::string why;
    if (channel) {
        executor->channel = std::move(*channel);
        // Names are never reused, nor the reporter's own.
        executor->claimer = ++claimers_named_;
        RunSettings settings = settings_;
        // One test at a time, exactly (run_executor holds it there).
        settings.threads = 1;
        const ExecutorJob job{.plan = tests_,
                              .tests = {},
                              .settings = settings,
                              .channel = executor->channel.get(),
                              .shuffle_seed = shuffle_seed_,
                              .test_folder = {},
                              .board = board_.get(),
                              .claimer = executor->claimer};
        if (launch(executor, job, why)) {
            growth_.worker_started();
            return true;
        }
    } else {
        why = channel.error();
    }
    if (!executors_.empty()) {
        return false;
    }
    while (const std::optional<std::size_t> suite = board_->claim(SuiteBoard::kReporter)) {
        std::vector<std::size_t> tests;
        for (std::size_t test = suites_[*suite].begin; test < suites_[*suite].end; ++test) {
            tests.push_back(test);
        }
        fail_unstarted(tests, false, "could not start the test's process: " + why);
    }
    return true;
}

// Starts `executor` on `job`; once it runs, it is one of the executors.
bool Supervisor::launch(std::unique_ptr<Executor>& executor, ExecutorJob job, std::string& why) {
    job.settings.chunks = executor->channel.get();
    executor->channel->set_wait_until_reported(!job.settings.capture && job.settings.threads == 1);
    // Front-end suites assume they are the only tests running: where
    // several executors may run at once, each writes in a folder of its own.
    if (settings_.group_by_suite && most_executors() > 1) {
        executor->folder = ExecutorFolder::create();
        if (executor->folder) {
            job.test_folder = executor->folder->path();
        }
    }
    // What a start costs, the fork included.
    executor->launched = Clock::now();
    const auto pid = start_executor(job);
    if (!pid) {
        why = describe_errno(pid.error());
        return false;
    }
    executor->pid = *pid;
    executor->ended_fd = open_pidfd(*pid);
    executor->threads = job.settings.threads;
    executors_.push_back(std::move(executor));
    return true;
}

// An executor died before it claimed a suite or started any test: it would
// end the same way again, so the reporter takes the next suite, its first
// test fails with `why`, and the rest goes to an executor of its own. The
// run always moves on.
void Supervisor::blame_next_suite(const std::string& why) {
    const std::optional<std::size_t> suite = board_->claim(SuiteBoard::kReporter);
    if (!suite) {
        return;
    }
    const SuiteSpan& span = suites_[*suite];
    fail_unstarted({span.begin}, false, why);
    for (std::size_t test = span.end; test-- > span.begin + 1;) {
        pending_.push_front(test);
    }
}

// The board's tests that no executor reported once none is left: a test
// that wrote over the board took them from every claimer. Those never heard
// of run in jobs of their own; one heard to start and never to end fails.
// Once a run, so that nothing goes round for ever.
bool Supervisor::take_back_lost() {
    if (board_ == nullptr || stopping_ || swept_) {
        return false;
    }
    swept_ = true;
    for (const SuiteSpan& suite : suites_) {
        for (std::size_t test = suite.begin; test < suite.end; ++test) {
            if (reported_[test] == 0) {
                pending_.push_back(test);
            } else if (reported_[test] == 1) {
                fail_unstarted({test}, true,
                               "the test's process lost track of it: the list of suites its "
                               "executors share was written over");
            }
        }
    }
    return !pending_.empty();
}

bool Supervisor::accepts(const Executor& executor, std::size_t slot) {
    if (executor.claimer == 0) {
        return slot < executor.tests.size();
    }
    if (slot >= suite_at_.size() || suite_at_[slot] == kNoSuite) {
        return false;
    }
    std::uint32_t& claimer = claimed_by_[suite_at_[slot]];
    if (claimer == 0 && board_->owner(suite_at_[slot]) == executor.claimer) {
        claimer = executor.claimer;
    }
    return claimer == executor.claimer;
}

// The slots of the tests an executor was given, or claimed.
std::vector<std::size_t> Supervisor::given_slots(const Executor& executor) const {
    std::vector<std::size_t> slots;
    if (executor.claimer == 0) {
        for (std::size_t slot = 0; slot < executor.tests.size(); ++slot) {
            slots.push_back(slot);
        }
        return slots;
    }
    for (std::size_t suite = 0; suite < suites_.size(); ++suite) {
        const std::uint32_t claimer =
            claimed_by_[suite] != 0 ? claimed_by_[suite] : board_->owner(suite);
        if (claimer == executor.claimer) {
            for (std::size_t test = suites_[suite].begin; test < suites_[suite].end; ++test) {
                slots.push_back(test);
            }
        }
    }
    return slots;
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
        reported_[index] = 2;
        observer_.test_finished(tests_[index], std::move(result));
    }
}

// Reports what the executor has published; returns how many events.
std::size_t Supervisor::take_events(Executor& executor) {
    Channel& channel = *executor.channel;
    std::size_t taken = 0;
    while (const Event* event = channel.next_event(executor.ended)) {
        ++taken;
        const std::uint32_t word = event->word.load(std::memory_order_acquire);
        const std::size_t slot = Event::slot_of(word);
        switch (Event::kind_of(word)) {
            case EventKind::Started:
                if (accepts(executor, slot)) {
                    report_start(executor, slot);
                }
                break;
            case EventKind::Finished:
                if (!accepts(executor, slot)) {
                    break;
                }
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
    const auto now = Clock::now();
    if (!executor.started_any) {
        executor.started_any = true;
        executor.first_start = now;
        if (executor.claimer != 0 && !claimer_start_cost_) {
            claimer_start_cost_ = now - executor.launched;
        }
    }
    const auto running = std::ranges::find(executor.running, slot, &Running::slot);
    if (running == executor.running.end()) {
        executor.running.push_back({.slot = slot, .since = now, .noticed = false});
    } else {
        running->since = now;
    }
    const std::size_t test = test_of(executor, slot);
    if (reported_[test] == 0) {
        reported_[test] = 1;
        observer_.test_started(tests_[test]);
    }
}

void Supervisor::report_end(Executor& executor, std::size_t slot, TestResult result, bool died) {
    const std::size_t test = test_of(executor, slot);
    if (reported_[test] == 2) {
        return;
    }
    if (reported_[test] == 0) {
        report_start(executor, slot);
    }
    reported_[test] = 2;
    std::erase_if(executor.running, [&](const Running& r) { return r.slot == slot; });
    claimed_finished_ += executor.claimer != 0 ? 1 : 0;
    const bool failed = result.status == Verdict::Failed;
    observer_.test_finished(tests_[test], std::move(result));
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

// Reports each test of an ended executor that finished and was not yet
// reported; sorts out the rest.
Supervisor::Unfinished Supervisor::report_finished(Executor& executor) {
    Channel& channel = *executor.channel;
    Unfinished rest;
    const std::vector<std::size_t> given = given_slots(executor);
    for (const std::size_t slot : given) {
        const std::size_t test = test_of(executor, slot);
        if (reported_[test] == 2) {
            continue;
        }
        switch (channel.state(slot)) {
            case SlotState::Finished:
                if (auto result = channel.result(slot)) {
                    report_end(executor, slot, std::move(*result));
                    break;
                }
                rest.died.push_back(slot);
                break;
            case SlotState::Running:
                rest.died.push_back(slot);
                break;
            case SlotState::NotStarted:
                if (reported_[test] == 0) {
                    rest.unstarted.push_back(test);
                } else {
                    rest.died.push_back(slot);
                }
                break;
        }
    }
    return rest;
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
    if (executor.claimer != 0 && executor.started_any) {
        ended_claimers_busy_ += Clock::now() - executor.first_start;
    }
    auto [died, unstarted] = report_finished(executor);
    // An executor that ended before it started any test (it died on its
    // way up, or stopped at once) would end the same way again: its first
    // test takes the blame, so the run always moves on. A claimer that
    // claimed nothing blames the next suite's, unless it ended cleanly
    // with no suite left for it.
    const std::string before =
        "the test's process " + describe_end(executor.status) + " before the test started";
    if (died.empty() && !executor.started_any && !stopping_) {
        if (!unstarted.empty()) {
            fail_unstarted({unstarted.front()}, false, before);
            unstarted.erase(unstarted.begin());
        } else if (executor.claimer != 0 && !ended_cleanly(executor)) {
            blame_next_suite(before);
        }
    }
    pending_.insert(pending_.begin(), unstarted.begin(), unstarted.end());
    // A test whose process died between marking it running and saying so
    // is reported started now, as every test that ran is.
    for (const std::size_t slot : died) {
        if (reported_[test_of(executor, slot)] == 0) {
            report_start(executor, slot);
        }
    }
    account_for_dead(executor, died);
}

bool Supervisor::ended_cleanly(const Executor& executor) {
    const int status = executor.status;
    return executor.channel->has_completed() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Supervisor::account_for_dead(Executor& executor, const std::vector<std::size_t>& died) {
    const int status = executor.status;
    const bool clean = ended_cleanly(executor);
    if (executor.timed_out && settings_.enforced_limits) {
        // Killed by the reporter for one test's time: the others did
        // nothing wrong and start again.
        for (const std::size_t slot : died) {
            if (slot == *executor.timed_out) {
                const PlannedTest& planned = tests_[test_of(executor, slot)];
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
                suspects_.push_back({test_of(executor, slot), nullptr});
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
        group->names.emplace_back(tests_[test_of(executor, slot)].test->name);
        suspects_.push_back({test_of(executor, slot), group});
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
