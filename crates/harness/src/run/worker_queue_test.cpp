#include "run/worker_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace harness::detail {
namespace {

// A worker pushes far more than the queue holds while the main thread takes
// in bursts: every event arrives once and in order, and no take ever finds
// more than the queue's bounds allow.
TEST(WorkerQueue, DeliversInOrderWithinItsBounds) {
    struct Case {
        const char* title;
        std::size_t output_bytes;
    };
    const Case cases[] = {
        {"events without output", 0},
        {"events whose output fills the bound", WorkerQueue::kOutputBytes / 3 + 1},
        {"events each above the bound", WorkerQueue::kOutputBytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        constexpr std::size_t kEvents = 2'000;
        Waiter producer;
        Waiter consumer;
        producer.configure(false, false);
        consumer.configure(false, false);
        WorkerQueue queue(producer, consumer);
        std::thread worker([&] {
            for (std::size_t i = 0; i < kEvents; i += 2) {
                RunEvent first{
                    .kind = RunEvent::Kind::Finished, .index = i, .at = {}, .result = {}};
                first.result.output.assign(c.output_bytes, 'o');
                queue.push(
                    std::move(first),
                    {.kind = RunEvent::Kind::Started, .index = i + 1, .at = {}, .result = {}});
            }
        });
        std::vector<RunEvent> batch;
        std::size_t next = 0;
        while (next < kEvents) {
            consumer.wait([&] { return queue.has_events(); });
            queue.take(batch);
            EXPECT_LE(batch.size(), WorkerQueue::kCapacity);
            std::size_t bytes = 0;
            for (const RunEvent& event : batch) {
                EXPECT_EQ(event.index, next++);
                bytes += event.result.output.size();
            }
            EXPECT_LE(bytes, std::max(WorkerQueue::kOutputBytes, c.output_bytes));
            batch.clear();
        }
        worker.join();
    }
}

// A start the worker had to wait to send is dated when it went: the test
// starts then, and the time it waited was the main thread's, not the test's.
TEST(WorkerQueue, DatesAStartItWaitedToSendWhenItWent) {
    Waiter producer;
    Waiter consumer;
    producer.configure(false, false);
    consumer.configure(false, false);
    WorkerQueue queue(producer, consumer);
    for (std::size_t i = 0; i < WorkerQueue::kCapacity; ++i) {
        queue.push(RunEvent{.kind = RunEvent::Kind::Finished, .index = i, .at = {}, .result = {}});
    }
    const auto claimed = std::chrono::steady_clock::now();
    std::thread worker([&] {
        queue.push(
            RunEvent{.kind = RunEvent::Kind::Finished, .index = 0, .at = {}, .result = {}},
            RunEvent{.kind = RunEvent::Kind::Started, .index = 1, .at = claimed, .result = {}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto room_made = std::chrono::steady_clock::now();
    std::vector<RunEvent> taken;
    queue.take(taken);
    worker.join();
    taken.clear();
    queue.take(taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].kind, RunEvent::Kind::Started);
    EXPECT_GE(taken[1].at, room_made);
}

}  // namespace
}  // namespace harness::detail
