/*
 * Passes events through a ring of slots, with two counters that only grow and are taken modulo the
 * capacity to find a slot. A push checks for room, sleeps on the producer's waiter if there is
 * none, then appends and wakes the consumer; a take empties the queue and wakes the producer.
 */
#include "run/worker_queue.hpp"

namespace harness::detail {
namespace {

std::size_t output_bytes(const RunEvent& event) {
    return event.result.output.size();
}

}  // namespace

bool WorkerQueue::has_room(std::size_t events, std::size_t bytes) const {
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    // With tail 70 and head 8, 62 events are queued: two more fit, three would not.
    if (tail - head + events > kCapacity) {
        return false;
    }
    // Any one result fits, however much output it carries.
    const std::size_t queued = pushed_bytes_ - taken_bytes_.load(std::memory_order_acquire);
    return tail == head || queued + bytes <= kOutputBytes;
}

void WorkerQueue::append(RunEvent event) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    pushed_bytes_ += output_bytes(event);
    slots_[tail % kCapacity] = std::move(event);
    tail_.store(tail + 1, std::memory_order_release);
}

void WorkerQueue::push(RunEvent event) {
    const std::size_t bytes = output_bytes(event);
    if (!has_room(1, bytes)) {
        producer_.wait([&] { return has_room(1, bytes); });
    }
    append(std::move(event));
    consumer_.wake();
}

void WorkerQueue::push(RunEvent first, RunEvent second) {
    // Measured before the moves below. Only this thread adds events, so room found for both cannot
    // shrink before the second append.
    const std::size_t bytes = output_bytes(first) + output_bytes(second);
    if (!has_room(2, bytes)) {
        producer_.wait([&] { return has_room(2, bytes); });
        // The test starts once its start is sent, not while the worker
        // waited for the main thread.
        if (second.kind == RunEvent::Kind::Started) {
            second.at = std::chrono::steady_clock::now();
        }
    }
    append(std::move(first));
    append(std::move(second));
    consumer_.wake();
}

void WorkerQueue::take(std::vector<RunEvent>& out) {
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail) {
        return;
    }
    std::size_t bytes = 0;
    for (; head != tail; ++head) {
        RunEvent& slot = slots_[head % kCapacity];
        bytes += output_bytes(slot);
        out.push_back(std::move(slot));
    }
    taken_bytes_.store(taken_bytes_.load(std::memory_order_relaxed) + bytes,
                       std::memory_order_release);
    // Stored only after every slot has been moved out: from here on the worker may overwrite them.
    head_.store(tail, std::memory_order_release);
    producer_.wake();
}

}  // namespace harness::detail
