#include "supervise/suite_board.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace harness::detail {
namespace {

std::vector<SuiteSpan> spans(std::size_t count, std::size_t each) {
    std::vector<SuiteSpan> suites;
    suites.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        suites.push_back({.begin = i * each, .end = (i + 1) * each});
    }
    return suites;
}

// Claimers on several threads, as executors are on several processes: each
// suite goes to exactly one of them, the one the board names, in order.
TEST(SuiteBoard, GivesEverySuiteToExactlyOneClaimer) {
    const std::vector<SuiteSpan> suites = spans(500, 3);
    auto board = SuiteBoard::create(suites, 1500);
    ASSERT_TRUE(board.has_value()) << board.error();
    std::vector<std::vector<std::size_t>> claimed(4);
    {
        std::vector<std::jthread> claimers;
        claimers.reserve(claimed.size());
        for (std::uint32_t c = 0; c < claimed.size(); ++c) {
            claimers.emplace_back([&, c] {
                while (const auto suite = (*board)->claim(c + 1)) {
                    claimed[c].push_back(*suite);
                }
            });
        }
    }
    std::vector<int> times(suites.size(), 0);
    for (std::uint32_t c = 0; c < claimed.size(); ++c) {
        for (std::size_t i = 0; i < claimed[c].size(); ++i) {
            const std::size_t suite = claimed[c][i];
            ++times[suite];
            EXPECT_EQ((*board)->owner(suite), c + 1);
            if (i != 0) {
                EXPECT_LT(claimed[c][i - 1], suite) << "a claimer goes forward";
            }
        }
    }
    EXPECT_EQ(times, std::vector<int>(suites.size(), 1));
    EXPECT_EQ((*board)->cursor(), suites.size());
    EXPECT_FALSE((*board)->claim(9).has_value());
}

// An executor killed at any moment of its claiming, as SIGKILL may: every
// suite the cursor has passed has an owner (whose death hands its tests on),
// and so may the one at the cursor; no suite is lost between the two.
TEST(SuiteBoard, AClaimerKilledWhileClaimingLosesNoSuite) {
    constexpr std::size_t kSuites = 50'000;
    for (int round = 0; round < 40; ++round) {
        auto board = SuiteBoard::create(spans(kSuites, 1), kSuites);
        ASSERT_TRUE(board.has_value()) << board.error();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            while ((*board)->claim(1)) {
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50 + 25 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::size_t cursor = (*board)->cursor();
        for (std::size_t suite = 0; suite < cursor; ++suite) {
            ASSERT_EQ((*board)->owner(suite), 1U) << "suite " << suite << " of round " << round;
        }
        for (std::size_t suite = cursor + 1; suite < kSuites; ++suite) {
            ASSERT_EQ((*board)->owner(suite), 0U) << "suite " << suite << " of round " << round;
        }
    }
}

// An executor that is the program started again maps the board through its
// descriptor: what it claims there, the reporter sees claimed.
TEST(SuiteBoard, AMappingThroughTheDescriptorIsTheSameBoard) {
    const std::vector<SuiteSpan> suites = spans(3, 2);
    auto board = SuiteBoard::create(suites, 6);
    ASSERT_TRUE(board.has_value()) << board.error();
    auto again = SuiteBoard::attach(::dup((*board)->descriptor()), 6);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ((*again)->claim(7), std::optional<std::size_t>(0));
    const SuiteSpan tests = (*again)->tests_of(0).value_or(SuiteSpan{});
    EXPECT_EQ(tests.begin, 0U);
    EXPECT_EQ(tests.end, 2U);
    EXPECT_EQ((*board)->owner(0), 7U);
    EXPECT_EQ((*board)->cursor(), 1U);
    EXPECT_EQ((*board)->claim(SuiteBoard::kReporter), std::optional<std::size_t>(1));
    EXPECT_EQ((*again)->owner(1), SuiteBoard::kReporter);
    EXPECT_EQ((*again)->owner(2), 0U);
    EXPECT_FALSE((*again)->tests_of(3).has_value());
}

// A descriptor that is not a board, or one made for another plan, is
// refused rather than read.
TEST(SuiteBoard, RefusesWhatIsNotABoardOfThePlan) {
    auto board = SuiteBoard::create(spans(2, 1), 2);
    ASSERT_TRUE(board.has_value()) << board.error();
    EXPECT_FALSE(SuiteBoard::attach(::dup((*board)->descriptor()), 3).has_value());
    const int other = ::memfd_create("not-a-board", MFD_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ftruncate(other, 4096), 0);
    EXPECT_FALSE(SuiteBoard::attach(other, 2).has_value());
    ::close(other);
}

}  // namespace
}  // namespace harness::detail
