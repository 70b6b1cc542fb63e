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

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    enum class Kind : std::uint8_t { Started, Finished, WorkerDone };
    Kind kind;
    std::size_t index = 0;
    Clock::time_point at{};
    TestResult result{};
};

// The operating system's name for the thread, as debuggers and tools show it:
// the test's name, cut to the 15 bytes the kernel keeps.
void name_thread(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

class Pool {
public:
    Pool(std::span<const PlannedTest> tests, const RunSettings& settings)
        : tests_(tests), settings_(settings), gated_(settings.threads == 1) {}

    void worker() {
        while (!stop_.load(std::memory_order_relaxed)) {
            const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
            if (index >= tests_.size()) {
                break;
            }
            post({Event::Kind::Started, index, Clock::now()});
            if (gated_) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [&] { return released_up_to_ > index; });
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
            post({Event::Kind::Finished, index, {}, std::move(result)});
        }
        post({Event::Kind::WorkerDone});
    }

    // The main thread's side: report events until every worker is done.
    void serve(std::size_t workers, RunObserver& observer) {
        struct Running {
            std::size_t index;
            Clock::time_point since;
            bool noticed;
        };
        std::vector<Running> running;
        std::vector<Event> batch;
        while (workers != 0) {
            {
                std::unique_lock lock(mutex_);
                if (events_.empty()) {
                    lock.unlock();
                    observer.flush();
                    lock.lock();
                    const auto deadline = next_notice(running);
                    const auto ready = [&] { return !events_.empty(); };
                    if (deadline) {
                        arrived_.wait_until(lock, *deadline, ready);
                    } else {
                        arrived_.wait(lock, ready);
                    }
                }
                batch.swap(events_);
            }
            for (Event& event : batch) {
                const PlannedTest& planned = tests_[event.index];
                switch (event.kind) {
                    case Event::Kind::Started:
                        running.push_back({event.index, event.at, false});
                        observer.test_started(planned);
                        if (gated_) {
                            observer.flush();
                            std::lock_guard lock(mutex_);
                            released_up_to_ = event.index + 1;
                            released_.notify_all();
                        }
                        break;
                    case Event::Kind::Finished:
                        std::erase_if(running,
                                      [&](const Running& r) { return r.index == event.index; });
                        observer.test_finished(planned, std::move(event.result));
                        if (observer.stop_requested()) {
                            stop_.store(true, std::memory_order_relaxed);
                        }
                        break;
                    case Event::Kind::WorkerDone:
                        --workers;
                        break;
                }
            }
            batch.clear();
            const auto now = Clock::now();
            for (Running& r : running) {
                if (!r.noticed && now - r.since >= settings_.long_running_notice) {
                    r.noticed = true;
                    observer.test_running_long(tests_[r.index]);
                }
            }
        }
    }

private:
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

    template <class Running>
    std::optional<Clock::time_point> next_notice(const std::vector<Running>& running) const {
        std::optional<Clock::time_point> earliest;
        for (const Running& r : running) {
            if (!r.noticed) {
                const auto due = r.since + settings_.long_running_notice;
                earliest = earliest ? std::min(*earliest, due) : due;
            }
        }
        return earliest;
    }

    void post(Event event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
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
    std::size_t released_up_to_ = 0;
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
    for (std::size_t i = 0; i < workers; ++i) {
        threads.emplace_back([&pool] { pool.worker(); });
    }
    pool.serve(workers, observer);
}

}  // namespace harness::detail
