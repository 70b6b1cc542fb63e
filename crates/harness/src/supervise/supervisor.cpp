#include "supervise/supervisor.hpp"

#include <algorithm>

#include "io/text.hpp"
#include "process/descendants.hpp"
#include "supervise/supervisor_state.hpp"

namespace harness::detail {
namespace supervision {
namespace {

// What was reported reaches the output at least this often while events
// keep coming, and whenever the reporter sleeps.
constexpr auto kFlushEvery = std::chrono::milliseconds(1);

}  // namespace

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

}  // namespace supervision

void supervise_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
                     std::optional<std::uint64_t> shuffle_seed, RunObserver& observer) {
    if (tests.empty() || settings.threads == 0) {
        return;
    }
    supervision::Supervisor supervisor(tests, settings, shuffle_seed, observer);
    supervisor.run();
}

}  // namespace harness::detail
