#include "run/waiting.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace harness::detail {
namespace {

using Clock = WaitWatch::Clock;

// A thread of the test, its kernel id and processor clock once it runs.
struct Watched {
    std::atomic<pid_t> tid{0};
    clockid_t clock{};
    std::jthread thread;
};

std::int64_t as_since(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// A thread that sleeps waits. A thread that computes computes, even where
// it gets less than a quarter of a processor because five of them share
// one: it is runnable, only starved.
TEST(WaitWatch, TellsASleeperFromAThreadStarvedOfAProcessor) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::size_t cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) {
        ++cpu;
    }
    std::atomic<bool> done{false};
    // The sleeper blocks reading this until the end.
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    constexpr int kSpinners = 5;
    std::vector<Watched> threads(kSpinners + 1);
    for (int i = 0; i <= kSpinners; ++i) {
        Watched& watched = threads[static_cast<std::size_t>(i)];
        const bool spins = i < kSpinners;
        watched.thread = std::jthread([&watched, &done, &wake, spins, cpu] {
            if (spins) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            }
            watched.tid.store(::gettid());
            if (!spins) {
                // Asleep in the kernel until the end: not runnable, however
                // busy the machine is.
                char byte = 0;
                (void)::read(wake[0], &byte, 1);
                return;
            }
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
        EXPECT_EQ(pthread_getcpuclockid(watched.thread.native_handle(), &watched.clock), 0);
    }
    for (const Watched& watched : threads) {
        while (watched.tid.load() == 0) {
            std::this_thread::yield();
        }
    }
    // Time for the sleeper to reach its read, on a busy machine too.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto since = Clock::now();
    WaitWatch spinner(threads.front().clock, since);
    WaitWatch sleeper(threads.back().clock, since);
    int spinner_waited = 0;
    int sleeper_waited = 0;
    constexpr int kLooks = 8;
    for (int look = 0; look < kLooks; ++look) {
        std::this_thread::sleep_for(2 * WaitWatch::kWindow);
        const auto now = Clock::now();
        spinner_waited += spinner.look(as_since(since), threads.front().tid.load(), now) ? 1 : 0;
        sleeper_waited += sleeper.look(as_since(since), threads.back().tid.load(), now) ? 1 : 0;
    }
    done = true;
    (void)::write(wake[1], "x", 1);
    threads.clear();  // joined
    for (const int fd : wake) {
        ::close(fd);
    }
    EXPECT_EQ(spinner_waited, 0);
    EXPECT_GE(sleeper_waited, kLooks - 1);
}

}  // namespace
}  // namespace harness::detail
