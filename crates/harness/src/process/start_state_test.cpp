/*
 * Checks the descriptor list and the thread count against state that the tests set up themselves:
 * a pipe with a high duplicate, and a second thread held alive while the count is taken.
 */
#include "process/start_state.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace harness::detail {
namespace {

bool listed(const std::vector<int>& fds, int fd) {
    return std::ranges::find(fds, fd) != fds.end();
}

TEST(StartState, ListsExactlyTheOpenDescriptorsInOrder) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    // One far above the rest, past any gap a scan might stop at.
    const int high = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 700);
    ASSERT_GE(high, 700);
    const std::vector<int> open = open_descriptors();
    EXPECT_TRUE(std::ranges::is_sorted(open));
    // The list is sorted, so a descriptor listed twice would show up as equal neighbours.
    EXPECT_TRUE(std::ranges::adjacent_find(open) == open.end());
    for (const int fd : {ends[0], ends[1], high}) {
        EXPECT_TRUE(listed(open, fd)) << fd;
    }
    // The descriptor opened to read the list is closed again by now, so it would fail here if it
    // had been included.
    for (const int fd : open) {
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd << " is listed but not open";
    }
    for (const int fd : {ends[0], ends[1], high}) {
        ::close(fd);
    }
    const std::vector<int> after = open_descriptors();
    for (const int fd : {ends[0], ends[1], high}) {
        EXPECT_FALSE(listed(after, fd)) << fd;
    }
    EXPECT_EQ(after.size() + 3, open.size());
}

TEST(StartState, CountsThisProcesssThreads) {
    const std::size_t before = thread_count();
    ASSERT_GE(before, 1u);
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    std::thread other([&] {
        std::unique_lock held(lock);
        started = true;
        changed.notify_all();
        // Waiting releases the lock, so the main thread can see `started`, and keeps this thread
        // alive until `done` is set.
        changed.wait(held, [&] { return done; });
    });
    {
        // The count below must not be taken before the new thread is running.
        std::unique_lock held(lock);
        changed.wait(held, [&] { return started; });
    }
    const std::size_t during = thread_count();
    {
        const std::lock_guard held(lock);
        done = true;
    }
    changed.notify_all();
    other.join();
    // Other tests' workers may come and go meanwhile: only the floor holds.
    EXPECT_GE(during, 2u);
}

}  // namespace
}  // namespace harness::detail
