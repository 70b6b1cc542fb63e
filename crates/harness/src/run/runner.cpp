#include "run/runner.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "capture/capture_buffer.hpp"
#include "execute/test_state.hpp"
#include "run/growth.hpp"
#include "run/running_tests.hpp"
#include "run/waiter.hpp"
#include "run/waiting.hpp"
#include "run/worker.hpp"
#include "run/worker_queue.hpp"

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

class Pool {
public:
    Pool(std::span<const PlannedTest> tests, const RunSettings& settings, RunObserver& observer)
        : tests_(tests),
          settings_(settings),
          observer_(observer),
          gated_(settings.threads == 1 && settings.hand_off_each_start),
          exact_(settings.exact_threads || gated_),
          max_workers_(std::min(exact_ ? settings.threads : most_running(settings), tests.size())),
          chunks_(settings.chunks != nullptr ? *settings.chunks : own_chunks_) {}

    // The main thread's side: starts workers and reports every event until
    // every worker is done.
    void run();

private:
    void run_on_this_thread();
    void run_watched_pool();
    void read_workers(Clock::time_point now);
    [[nodiscard]] std::size_t working() const {
        return shared_.working.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::size_t cap() const {
        return std::min(max_workers_, shared_.allowed.load(std::memory_order_relaxed));
    }
    void look_for_waiting(Clock::time_point now);

    [[nodiscard]] bool spawn();
    void grow(Clock::time_point now);
    [[nodiscard]] GrowthRule::View view() const;
    void report_unstartable(const std::string& why);
    void wait_for_events();
    void handle(RunEvent& event);
    void release_next();
    [[nodiscard]] std::optional<Clock::time_point> next_deadline() const;

    const std::span<const PlannedTest> tests_;
    const RunSettings& settings_;
    RunObserver& observer_;
    // With one thread, each test waits until the main thread has reported
    // its start, so the start of its result line is out before it runs.
    const bool gated_;
    // The thread count is a limit: no more tests than that run at once.
    // Else the pool may pass it by the tests that wait.
    const bool exact_;
    // Lowered to the workers there are when one more cannot start.
    std::size_t max_workers_;
    HeapChunks own_chunks_;
    ChunkSource& chunks_;

    PoolShared shared_{settings_.threads};
    WorkerLoop loop_{tests_, settings_, chunks_, gated_, shared_};

    // The main thread's own, below.
    std::vector<std::unique_ptr<Worker>> workers_;
    RunningTests running_{settings_.long_running_notice};
    // Why the first worker could not start, if it could not.
    std::string spawn_error_;
    std::size_t live_ = 0;  // workers not yet done
    bool spin_ = false;     // there are processors for every busy thread
    bool yield_ = false;    // there is one processor
    GrowthRule growth_;
    FlushClock flush_clock_;
};

void Pool::run() {
    flush_clock_.flushed(Clock::now());
    if (settings_.watch != nullptr && max_workers_ == 1) {
        run_on_this_thread();
        return;
    }
    if (!spawn()) {
        report_unstartable(spawn_error_);
        return;
    }
    if (settings_.watch != nullptr) {
        run_watched_pool();
        return;
    }
    if (gated_) {
        release_next();
    }
    std::vector<RunEvent> batch;
    while (live_ != 0) {
        wait_for_events();
        for (const auto& worker : workers_) {
            worker->queue.take(batch);
        }
        for (RunEvent& event : batch) {
            handle(event);
        }
        batch.clear();
        const auto now = Clock::now();
        running_.notice_long(
            now, [&](std::size_t index) { observer_.test_running_long(tests_[index]); });
        look_for_waiting(now);
        grow(now);
    }
}

// A watched pool that never holds more than one worker (one test, or one
// thread as a limit): its main thread would only wait for that worker, so
// it is the worker, and the executor starts no thread at all. What the
// tests leave in its thread-local objects then ends as the process exits
// (see run_executor).
void Pool::run_on_this_thread() {
    Worker worker(shared_.waiter);
    worker.waiter.configure(false, settings_.processors == 1);
    shared_.working.fetch_add(1, std::memory_order_acq_rel);
    loop_.run(worker);
}

// The main thread of a watched run: waits for the workers to end, and
// meanwhile grows the pool as the tests' times say. It never spins: it has
// nothing to pass on.
void Pool::run_watched_pool() {
    shared_.waiter.configure(false, false);
    std::size_t ended = 0;
    while (ended != workers_.size()) {
        const auto start = Clock::now();
        // While the pool may still grow (a worker just started counts), it
        // looks again as the growth rules' times come due.
        std::optional<Clock::time_point> due = next_deadline();
        if (working() < cap() && shared_.next.load(std::memory_order_relaxed) < tests_.size() &&
            !shared_.stop.load(std::memory_order_relaxed)) {
            due = std::min(due.value_or(Clock::time_point::max()), start + GrowthRule::kGrowEvery);
        }
        shared_.waiter.wait([&] { return shared_.ended.load(std::memory_order_acquire) != ended; },
                            due, [] {});
        ended = shared_.ended.load(std::memory_order_acquire);
        const auto now = Clock::now();
        growth_.waited(now - start);
        if (observer_.stop_requested()) {
            shared_.stop.store(true, std::memory_order_release);
        }
        read_workers(now);
        look_for_waiting(now);
        grow(now);
    }
}

// What the growth rules read, from the workers themselves.
void Pool::read_workers(Clock::time_point now) {
    running_.clear();
    std::size_t finished = 0;
    Clock::duration finished_time{};
    for (const auto& worker : workers_) {
        if (const std::int64_t since = worker->running_since.load(std::memory_order_relaxed)) {
            const auto at = Clock::time_point(std::chrono::nanoseconds(since));
            running_.started(tests_.size(), std::min(at, now), true);
        }
        finished += worker->finished.load(std::memory_order_acquire);
        finished_time +=
            std::chrono::nanoseconds(worker->finished_ns.load(std::memory_order_relaxed));
    }
    growth_.finished_so_far(finished, finished_time);
}

// Where the thread count is no limit: the pool may run one more worker for
// each whose test waits, so that the tests that compute keep every
// processor busy, up to the bound; once they are done waiting, the workers
// beyond the count stop as they finish their tests.
void Pool::look_for_waiting(Clock::time_point now) {
    if (exact_) {
        return;
    }
    std::size_t waiting = 0;
    for (const auto& worker : workers_) {
        if (worker->wait_watch && !worker->retired.load(std::memory_order_relaxed)) {
            worker->waiting =
                worker->wait_watch->look(worker->running_since.load(std::memory_order_relaxed),
                                         worker->tid.load(std::memory_order_relaxed), now);
            waiting += worker->waiting ? std::size_t{1} : std::size_t{0};
        }
    }
    shared_.allowed.store(std::min(settings_.threads + waiting, max_workers_),
                          std::memory_order_relaxed);
    if (waiting == 0 || shared_.stop.load(std::memory_order_relaxed)) {
        return;
    }
    const std::size_t left =
        tests_.size() - std::min(shared_.next.load(std::memory_order_relaxed), tests_.size());
    for (std::size_t n = std::min(left, cap() - std::min(cap(), working())); n != 0 && spawn();
         --n) {
    }
}

void Pool::grow(Clock::time_point now) {
    for (std::size_t n = growth_.to_start(view(), now); n != 0 && spawn(); --n) {
    }
}

GrowthRule::View Pool::view() const {
    GrowthRule::View view{
        .working = working(),
        .cap = cap(),
        .all_started = shared_.started.load(std::memory_order_acquire) == workers_.size(),
        .left =
            tests_.size() - std::min(shared_.next.load(std::memory_order_relaxed), tests_.size()),
        .stopping = shared_.stop.load(std::memory_order_relaxed),
        .running = running_.all().size(),
        .youngest = {},
        .oldest = Clock::time_point::max(),
    };
    for (const RunningTests::Running& r : running_.all()) {
        view.youngest = std::max(view.youngest, r.since);
        view.oldest = std::min(view.oldest, r.since);
    }
    return view;
}

// Starts one more worker; false when the system lets no more threads start
// (a thread or address-space limit): the pool then stays as it is.
bool Pool::spawn() {
    // Busy threads: the workers and this one.
    const bool spin = settings_.processors > working() + 1;
    try {
        auto worker = std::make_unique<Worker>(shared_.waiter);
        Worker& started = *worker;
        started.waiter.configure(spin, settings_.processors == 1);
        shared_.working.fetch_add(1, std::memory_order_acq_rel);
        try {
            started.thread = std::jthread([this, &started] { loop_.run(started); });
        } catch (...) {
            shared_.working.fetch_sub(1, std::memory_order_acq_rel);
            throw;
        }
        clockid_t clock{};
        if (!exact_ && pthread_getcpuclockid(started.thread.native_handle(), &clock) == 0) {
            started.wait_watch.emplace(clock, Clock::now());
        }
        workers_.push_back(std::move(worker));
    } catch (const std::exception& error) {
        max_workers_ = working();
        if (workers_.empty()) {
            spawn_error_ = error.what();
        }
        return false;
    }
    spin_ = spin;
    yield_ = settings_.processors == 1;
    ++live_;
    growth_.worker_started();
    return true;
}

// Without a single worker: every test, in order, fails with why, so the
// report is whole and the run fails.
void Pool::report_unstartable(const std::string& why) {
    for (std::size_t index = 0; index < tests_.size(); ++index) {
        const PlannedTest& planned = tests_[index];
        TestResult result;
        if (planned.ignored || !settings_.run_tests) {
            result.status = Verdict::Ignored;
        } else {
            result.status = Verdict::Failed;
            result.failure_message = "the runner could not start a thread to run the test: " + why;
            result.output = "note: " + result.failure_message;
        }
        // Told as a worker would have told it, where one listens.
        if (settings_.watch != nullptr) {
            settings_.watch->started(index);
            settings_.watch->finished(index, result);
        }
        observer_.test_started(planned);
        observer_.test_finished(planned, std::move(result));
        if (observer_.stop_requested()) {
            return;
        }
    }
}

void Pool::wait_for_events() {
    const auto news = [this] {
        return std::ranges::any_of(workers_, [](const auto& w) { return w->queue.has_events(); });
    };
    if (news()) {
        return;
    }
    // A thread just started often waits for the processor of the thread
    // that started it: no spinning until every worker runs.
    shared_.waiter.configure(
        spin_ && shared_.started.load(std::memory_order_acquire) == workers_.size(), yield_);
    const auto flush = [this] {
        observer_.flush();
        flush_clock_.flushed(Clock::now());
    };
    if (gated_) {
        // Every start has flushed the report; the pool does not grow.
        shared_.waiter.wait(news, next_deadline(), flush);
        return;
    }
    const auto start = Clock::now();
    if (flush_clock_.due(start)) {
        flush();
    }
    shared_.waiter.wait(news, next_deadline(), flush);
    growth_.waited(Clock::now() - start);
}

void Pool::handle(RunEvent& event) {
    const PlannedTest& planned = tests_[event.index];
    switch (event.kind) {
        case RunEvent::Kind::Started:
            running_.started(event.index, event.at);
            observer_.test_started(planned);
            break;
        case RunEvent::Kind::Finished:
            running_.finished(event.index);
            growth_.finished(event.result.duration);
            observer_.test_finished(planned, std::move(event.result));
            if (observer_.stop_requested()) {
                shared_.stop.store(true, std::memory_order_release);
            }
            if (gated_) {
                release_next();
            }
            break;
        case RunEvent::Kind::WorkerDone:
            --live_;
            break;
    }
}

// With one thread: reports the next test's start, then lets it go; after a
// stop, lets the worker go without one.
void Pool::release_next() {
    Worker& worker = *workers_.front();
    if (shared_.stop.load(std::memory_order_relaxed)) {
        worker.waiter.wake();
        return;
    }
    const std::size_t next = shared_.handoff.next();
    if (next == tests_.size()) {
        return;
    }
    const auto now = Clock::now();
    running_.started(next, now);
    observer_.test_started(tests_[next]);
    observer_.flush();
    flush_clock_.flushed(now);
    shared_.handoff.release(worker.waiter);
}

// When the main thread must look up again without news: the next
// long-running notice, when slow tests make the pool grow, or when a look
// could tell that a test waits. Each is past only until the main thread has
// acted on it, so it never spins on one.
std::optional<Clock::time_point> Pool::next_deadline() const {
    std::optional<Clock::time_point> earliest = GrowthRule::slow_tests_due(view());
    const auto take = [&](std::optional<Clock::time_point> due) {
        if (due) {
            earliest = earliest ? std::min(*earliest, *due) : due;
        }
    };
    if (!exact_ && working() < max_workers_ &&
        shared_.next.load(std::memory_order_relaxed) < tests_.size()) {
        // A test may have started since the workers were last read.
        take(Clock::now() + WaitWatch::kWindow);
        for (const auto& worker : workers_) {
            if (worker->wait_watch) {
                take(worker->wait_watch->next_look(
                    worker->running_since.load(std::memory_order_relaxed)));
            }
        }
    }
    take(running_.next_notice());
    return earliest;
}

}  // namespace

void run_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
               RunObserver& observer) {
    if (!tests.empty() && settings.threads != 0) {
        Pool pool(tests, settings, observer);
        pool.run();
    }
    // Only now that every worker has ended: what a worker's thread-local
    // objects do as it ends runs in no test either.
    for (const std::string& failure : take_failures_outside_tests()) {
        observer.failed_outside_tests(failure);
    }
}

}  // namespace harness::detail
