#include "runner.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "execute.hpp"
#include "isolate.hpp"
#include "verdict.hpp"

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long a waiting thread polls before it sleeps. A handoff to a sleeping
// thread costs a wake-up through the kernel (tens of microseconds on a
// virtual machine); trivial tests hand off far more often than that.
constexpr auto kSpin = std::chrono::microseconds(100);

// Locks `mutex`, polling first: its holders keep it for a few instructions,
// and a thread put to sleep on it costs a wake-up through the kernel.
std::unique_lock<std::mutex> lock_soon(std::mutex& mutex) {
    for (int i = 0; i < 1000; ++i) {
        if (mutex.try_lock()) {
            return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
        }
    }
    return std::unique_lock<std::mutex>(mutex);
}

template <class Ready>
bool spin_until(Ready ready) {
    const auto deadline = Clock::now() + kSpin;
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            return true;
        }
        if (i % 64 == 0 && Clock::now() >= deadline) {
            return false;
        }
    }
}

struct Event {
    enum class Kind : std::uint8_t { Started, Finished, WorkerDone };
    Kind kind;
    std::size_t index = 0;
    Clock::time_point at{};
    TestResult result{};
};

// The operating system's name for the thread, as debuggers and tools show it:
// the test's name, cut to the 15 bytes the kernel keeps.
// Tests named alike often share those bytes, and then the thread already
// carries the name: the system call is skipped.
void name_thread(std::string_view name) {
    thread_local std::string current;
    const std::string_view cut = name.substr(0, 15);
    if (cut == current) {
        return;
    }
    current.assign(cut);
    pthread_setname_np(pthread_self(), current.c_str());
}

class Pool {
public:
    Pool(std::span<const PlannedTest> tests, const RunSettings& settings)
        : tests_(tests), settings_(settings), gated_(settings.threads == 1) {}

    void worker() {
        std::size_t index = claim();
        if (index < tests_.size() && !gated_) {
            post({Event::Kind::Started, index, Clock::now()});
        }
        while (index < tests_.size()) {
            if (gated_) {
                // The main thread reports the start itself, in start order,
                // and then lets the test go; a stop lets it go unstarted.
                const auto released = [&] {
                    return released_up_to_.load(std::memory_order_acquire) > index ||
                           stop_.load(std::memory_order_acquire);
                };
                if (!spin_until(released)) {
                    std::unique_lock lock(mutex_);
                    released_.wait(lock, released);
                }
                if (released_up_to_.load(std::memory_order_acquire) <= index) {
                    break;
                }
            }
            const PlannedTest& planned = tests_[index];
            TestResult result;
            if (planned.ignored || !settings_.run_tests) {
                result.status = Status::Ignored;
            } else {
                result = run_one(*planned.test);
            }
            if (settings_.fail_fast && result.status == Status::Failed) {
                stop_.store(true, std::memory_order_relaxed);
            }
            // The next test's start travels with this one's result: one
            // handoff to the main thread per test instead of two.
            const std::size_t next = claim();
            Event finished{Event::Kind::Finished, index, {}, std::move(result)};
            if (next < tests_.size() && !gated_) {
                post(std::move(finished), {Event::Kind::Started, next, Clock::now()});
            } else {
                post(std::move(finished));
            }
            index = next;
        }
        post({Event::Kind::WorkerDone});
    }

    // The next test to run, or tests_.size() when there is none or the run
    // stops.
    std::size_t claim() {
        if (stop_.load(std::memory_order_relaxed)) {
            return tests_.size();
        }
        return std::min(next_.fetch_add(1, std::memory_order_relaxed), tests_.size());
    }

    // The main thread's side: report events until every worker is done.
    // `spawn` starts one more worker; the pool starts with one and grows to
    // `max_workers` only while the main thread waits for news in vain, so
    // trivial tests never pay for threads they do not need.
    template <class Spawn>
    void serve(std::size_t max_workers, RunObserver& observer, Spawn spawn) {
        observer_ = &observer;
        if (gated_) {
            start_next();
        }
        std::vector<Event> batch;
        while (workers_ != 0) {
            const bool may_spawn =
                spawned_ < max_workers && next_.load(std::memory_order_relaxed) < tests_.size();
            if (!take_events(batch, may_spawn)) {
                spawn();
                ++spawned_;
                ++workers_;
                continue;
            }
            for (Event& event : batch) {
                handle(event);
            }
            batch.clear();
            notice_long_running();
        }
    }

private:
    // A test the main thread has reported as started and not yet finished.
    struct Running {
        std::size_t index;
        Clock::time_point since;
        bool noticed;
    };

    // Moves the events posted so far into `batch`. When there are none, waits
    // for some; but when a short spin found none and `may_spawn`, returns
    // false at once, so the caller starts another worker instead.
    bool take_events(std::vector<Event>& batch, bool may_spawn) {
        std::unique_lock lock = lock_soon(mutex_);
        if (events_.empty()) {
            lock.unlock();
            observer_->flush();
            const bool news =
                spin_until([&] { return posted_.load(std::memory_order_acquire) != taken_; });
            if (!news && may_spawn) {
                return false;
            }
            lock.lock();
            const auto deadline = next_notice();
            const auto ready = [&] { return !events_.empty(); };
            if (deadline) {
                arrived_.wait_until(lock, *deadline, ready);
            } else {
                arrived_.wait(lock, ready);
            }
        }
        batch.swap(events_);
        taken_ = posted_.load(std::memory_order_relaxed);
        return true;
    }

    void handle(Event& event) {
        const PlannedTest& planned = tests_[event.index];
        switch (event.kind) {
            case Event::Kind::Started:
                running_.push_back({event.index, event.at, false});
                observer_->test_started(planned);
                break;
            case Event::Kind::Finished:
                std::erase_if(running_, [&](const Running& r) { return r.index == event.index; });
                observer_->test_finished(planned, std::move(event.result));
                if (observer_->stop_requested()) {
                    std::lock_guard lock(mutex_);
                    stop_.store(true, std::memory_order_release);
                    released_.notify_all();
                }
                if (gated_) {
                    start_next();
                }
                break;
            case Event::Kind::WorkerDone:
                --workers_;
                break;
        }
    }

    // With one thread: reports the next test's start, then lets it go.
    void start_next() {
        if (next_start_ == tests_.size() || stop_.load(std::memory_order_relaxed)) {
            return;
        }
        running_.push_back({next_start_, Clock::now(), false});
        observer_->test_started(tests_[next_start_]);
        observer_->flush();
        std::lock_guard lock(mutex_);
        released_up_to_.store(++next_start_, std::memory_order_release);
        released_.notify_all();
    }

    void notice_long_running() {
        const auto now = Clock::now();
        for (Running& r : running_) {
            if (!r.noticed && now - r.since >= settings_.long_running_notice) {
                r.noticed = true;
                observer_->test_running_long(tests_[r.index]);
            }
        }
    }

    TestResult run_one(const TestDescriptor& test) const {
        name_thread(test.name);
        const auto& limits = settings_.enforced_limits;
        TestResult result =
            settings_.isolate
                ? execute_isolated(
                      test, settings_.capture,
                      limits ? std::optional(limits->of(test.kind).critical) : std::nullopt)
                : execute_test(test, settings_.capture);
        if (limits) {
            enforce_time_limit(test, limits->of(test.kind), result);
        }
        return result;
    }

    std::optional<Clock::time_point> next_notice() const {
        std::optional<Clock::time_point> earliest;
        for (const Running& r : running_) {
            if (!r.noticed) {
                const auto due = r.since + settings_.long_running_notice;
                earliest = earliest ? std::min(*earliest, due) : due;
            }
        }
        return earliest;
    }

    void post(Event event) {
        const auto lock = lock_soon(mutex_);
        events_.push_back(std::move(event));
        posted_.fetch_add(1, std::memory_order_release);
        arrived_.notify_one();
    }

    void post(Event first, Event second) {
        const auto lock = lock_soon(mutex_);
        events_.push_back(std::move(first));
        events_.push_back(std::move(second));
        posted_.fetch_add(1, std::memory_order_release);
        arrived_.notify_one();
    }

    const std::span<const PlannedTest> tests_;
    const RunSettings& settings_;
    // With one thread, each test waits until the main thread has reported
    // its start, so the start of its result line is out before it runs.
    const bool gated_;

    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};

    // State below is protected by mutex_.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable released_;
    std::vector<Event> events_;
    // Written under mutex_, read by spinning threads without it.
    std::atomic<std::size_t> released_up_to_{0};
    std::atomic<std::size_t> posted_{0};
    // Main thread only, below.
    RunObserver* observer_ = nullptr;
    // posted_ as of the last batch taken.
    std::size_t taken_ = 0;
    std::vector<Running> running_;
    std::size_t next_start_ = 0;
    std::size_t workers_ = 1;
    std::size_t spawned_ = 1;
};

}  // namespace

void run_tests(std::span<const PlannedTest> tests, const RunSettings& settings,
               RunObserver& observer) {
    const std::size_t workers = std::min(settings.threads, tests.size());
    if (workers == 0) {
        return;
    }
    Pool pool(tests, settings);
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    const auto spawn = [&] { threads.emplace_back([&pool] { pool.worker(); }); };
    spawn();
    pool.serve(workers, observer, spawn);
}

}  // namespace harness::detail
