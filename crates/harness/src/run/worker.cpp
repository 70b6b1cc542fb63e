#include "run/worker.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "capture/capture.hpp"
#include "run/run_one.hpp"
#include "run/runner.hpp"

namespace harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

RunEvent started(std::size_t index) {
    return {.kind = RunEvent::Kind::Started, .index = index, .at = Clock::now(), .result = {}};
}

}  // namespace

void WorkerLoop::run(Worker& self) {
    ThreadSink sink(settings_.capture ? ThreadSink::Mode::Capture : ThreadSink::Mode::PassThrough,
                    chunks_, settings_.line_buffered_output);
    self.tid.store(::gettid(), std::memory_order_relaxed);
    shared_.started.fetch_add(1, std::memory_order_release);
    if (settings_.watch != nullptr) {
        work_watched(self, sink);
    } else if (gated_) {
        work_released(self, sink);
    } else {
        work_claimed(self, sink);
    }
    if (!self.retired.load(std::memory_order_relaxed)) {
        shared_.working.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (settings_.watch != nullptr) {
        shared_.ended.fetch_add(1, std::memory_order_release);
        shared_.waiter.wake();
    } else {
        self.queue.push({});
    }
}

// Watched: the watch hears of each test from this thread, so nothing goes
// through the queue; the main thread reads how the worker is doing.
void WorkerLoop::work_watched(Worker& self, ThreadSink& sink) {
    for (std::size_t index = claim(self); index < tests_.size(); index = claim(self)) {
        const TestResult result = run_one(self, index, sink);
        self.finished_ns.store(self.finished_ns.load(std::memory_order_relaxed) +
                                   std::chrono::nanoseconds(result.duration).count(),
                               std::memory_order_relaxed);
        self.finished.fetch_add(1, std::memory_order_release);
    }
}

// One thread: test after test, each once the main thread lets it go; a stop
// lets none go.
void WorkerLoop::work_released(Worker& self, ThreadSink& sink) {
    for (std::size_t index = 0; index < tests_.size(); ++index) {
        if (!shared_.handoff.wait_for(
                index, self.waiter, [&] { return shared_.stop.load(std::memory_order_acquire); })) {
            return;
        }
        self.queue.push({.kind = RunEvent::Kind::Finished,
                         .index = index,
                         .at = {},
                         .result = run_one(self, index, sink)});
    }
}

// Several threads: each test the worker claims. The next test's start
// travels with this one's result.
void WorkerLoop::work_claimed(Worker& self, ThreadSink& sink) {
    std::size_t index = claim(self);
    if (index < tests_.size()) {
        self.queue.push(started(index));
    }
    while (index < tests_.size()) {
        RunEvent finished{.kind = RunEvent::Kind::Finished,
                          .index = index,
                          .at = {},
                          .result = run_one(self, index, sink)};
        index = claim(self);
        if (index < tests_.size()) {
            self.queue.push(std::move(finished), started(index));
        } else {
            self.queue.push(std::move(finished));
        }
    }
}

// The next test to run, or tests_.size() when there is none or the run
// stops.
std::size_t WorkerLoop::claim(Worker& self) {
    if (shared_.stop.load(std::memory_order_relaxed) ||
        (settings_.watch != nullptr && settings_.watch->stop_requested()) || retire(self)) {
        return tests_.size();
    }
    if (settings_.watch != nullptr) {
        if (const std::optional<std::size_t> chosen = settings_.watch->next_test()) {
            return std::min(*chosen, tests_.size());
        }
    }
    return std::min(shared_.next.fetch_add(1, std::memory_order_relaxed), tests_.size());
}

// While more workers take tests than may (the tests that waited are done),
// this one stops; one at a time, so never more stop than must.
bool WorkerLoop::retire(Worker& self) {
    std::size_t working = shared_.working.load(std::memory_order_acquire);
    while (working > shared_.allowed.load(std::memory_order_relaxed)) {
        if (shared_.working.compare_exchange_weak(working, working - 1,
                                                  std::memory_order_acq_rel)) {
            self.retired.store(true, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

TestResult WorkerLoop::run_one(Worker& self, std::size_t index, ThreadSink& sink) {
    if (settings_.watch != nullptr) {
        settings_.watch->started(index);
    }
    TestResult result = run_planned(tests_[index], index, sink, settings_, self.running_since);
    if (settings_.fail_fast && result.status == Verdict::Failed) {
        shared_.stop.store(true, std::memory_order_relaxed);
    }
    if (settings_.watch != nullptr) {
        settings_.watch->finished(index, result);
    }
    return result;
}

}  // namespace harness::detail
