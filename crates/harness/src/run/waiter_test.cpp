/*
 * Runs Waiter against real threads and against a deadline that has already come. In the hand-off,
 * the counter `turn` carries the state and the two waiters, one for each direction, carry only the
 * wake-ups.
 */
#include "run/waiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace harness::detail {
namespace {

// Two threads hand a turn back and forth many times; a lost wake-up would
// hang the test.
TEST(Waiter, HandsOffWithoutLosingAWakeUp) {
    struct Case {
        const char* title;
        bool spin;
        bool yield;
    };
    const Case cases[] = {
        {"spinning first", true, false},
        {"yielding first", false, true},
        {"sleeping at once", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        constexpr unsigned kRounds = 5'000;
        std::atomic<unsigned> turn{0};
        Waiter first;
        Waiter second;
        first.configure(c.spin, c.yield);
        second.configure(c.spin, c.yield);
        std::thread other([&] {
            for (unsigned i = 0; i < kRounds; ++i) {
                // Odd values are this thread's to answer, even ones the main thread's: in round 0
                // it waits for 1 and stores 2, in round 1 it waits for 3 and stores 4.
                second.wait([&] { return turn.load(std::memory_order_acquire) == 2 * i + 1; });
                turn.store(2 * i + 2, std::memory_order_release);
                first.wake();
            }
        });
        for (unsigned i = 0; i < kRounds; ++i) {
            turn.store(2 * i + 1, std::memory_order_release);
            second.wake();
            first.wait([&] { return turn.load(std::memory_order_acquire) == 2 * i + 2; });
        }
        other.join();
        EXPECT_EQ(turn.load(), 2 * kRounds);
    }
}

TEST(Waiter, GivesUpAtTheDeadline) {
    Waiter waiter;
    waiter.configure(false, false);
    int slept = 0;
    EXPECT_FALSE(waiter.wait([] { return false; }, Waiter::Clock::now(), [&] { ++slept; }));
    EXPECT_EQ(slept, 1);
    // A condition that already holds wins over the passed deadline, and the callback does not run,
    // so the count stays at 1.
    EXPECT_TRUE(waiter.wait([] { return true; }, Waiter::Clock::now(), [&] { ++slept; }));
    EXPECT_EQ(slept, 1);
}

}  // namespace
}  // namespace harness::detail
