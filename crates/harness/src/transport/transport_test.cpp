#include "transport/transport.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace harness::detail {
namespace {

constexpr std::size_t kTests = 400;
constexpr std::size_t kWriters = 4;

std::string failure_of(std::size_t slot) {
    return "failure " + std::to_string(slot) + std::string(slot % 97, '!');
}

std::string output_of(std::size_t slot) {
    return std::string(slot * 37 % 5000, static_cast<char>('a' + slot % 26)) + "end";
}

// An executor's writers, each reporting every kWriters-th test, as fast as
// they can: the process is killed somewhere among them.
[[noreturn]] void write_until_killed(Channel& channel) {
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (std::size_t w = 0; w < kWriters; ++w) {
        writers.emplace_back([&channel, w] {
            for (std::size_t slot = w; slot < kTests; slot += kWriters) {
                channel.test_started(slot);
                TestResult result;
                result.status = Verdict::Failed;
                result.failure_message = failure_of(slot);
                result.output = output_of(slot);
                channel.test_finished(slot, result);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    channel.completed();
    ::_exit(0);
}

// The heap is memory at first and a file past that: a text that runs from
// one into the other, written by an executor that mapped the channel from
// its descriptors, reads back whole, and so does the text after it.
TEST(Channel, ATextAcrossMemoryAndFileReadsBackWhole) {
    auto made = Channel::create(2);
    ASSERT_TRUE(made) << made.error();
    Channel& channel = **made;
    std::string big(std::size_t{20} << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + (i / 4096 + i) % 26);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto attached = Channel::attach(channel.descriptors());
        if (!attached) {
            ::_exit(1);
        }
        TestResult result;
        result.status = Verdict::Failed;
        for (const std::size_t slot : {std::size_t{0}, std::size_t{1}}) {
            result.output = slot == 0 ? big : "after";
            (*attached)->test_started(slot);
            (*attached)->test_finished(slot, result);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto first = channel.result(0);
    const auto second = channel.result(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->output.size(), big.size());
    EXPECT_TRUE(first->output == big);
    EXPECT_EQ(second->output, "after");
}

// What a finished test leaves reads back as it was written, whichever of
// its texts are empty, from slots side by side; and so do last words, even
// empty ones, and every slot's place in the plan.
TEST(Channel, EachSlotReadsBackWhatItsTestLeft) {
    struct Case {
        const char* label;
        Verdict status;
        std::string output;
        std::string failure;
        std::optional<std::string> skip_reason;
        std::string details;
    };
    const std::vector<Case> cases{
        {"nothing to say", Verdict::Passed, "", "", std::nullopt, ""},
        {"skipped without a reason", Verdict::Ignored, "", "", "", ""},
        {"skipped with one", Verdict::Ignored, "", "", "no store on this machine, nor on any other",
         ""},
        {"failed with every text", Verdict::Failed, "out\n", "boom", std::nullopt, "d=1"},
        {"details only", Verdict::Passed, "", "", std::nullopt, "p=2"},
        {"output only", Verdict::Passed, std::string(300, 'o'), "", std::nullopt, ""},
        {"failure only", Verdict::Failed, "", "why", std::nullopt, ""},
    };
    const std::size_t tests = cases.size() + 3;
    auto made = Channel::create(tests);
    ASSERT_TRUE(made) << made.error();
    Channel& channel = **made;
    for (std::size_t slot = 0; slot < tests; ++slot) {
        channel.assign(slot, 1000 + slot);
    }
    for (std::size_t slot = 0; slot < cases.size(); ++slot) {
        const Case& c = cases[slot];
        TestResult result;
        result.status = c.status;
        result.output = c.output;
        result.failure_message = c.failure;
        result.skip_reason = c.skip_reason;
        result.details = c.details;
        result.duration = std::chrono::nanoseconds(slot + 7);
        channel.test_started(slot);
        channel.test_finished(slot, result);
    }
    const std::size_t quiet = cases.size();
    channel.test_started(quiet);
    channel.test_started(quiet + 1);
    channel.last_words(quiet + 1, "");
    channel.test_started(quiet + 2);
    channel.last_words(quiet + 2, "a check that cannot unwind");

    for (std::size_t slot = 0; slot < tests; ++slot) {
        EXPECT_EQ(channel.plan_index(slot), 1000 + slot) << slot;
    }
    for (std::size_t slot = 0; slot < cases.size(); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.label);
        const auto result = channel.result(slot);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->output, c.output);
        EXPECT_EQ(result->failure_message, c.failure);
        EXPECT_EQ(result->skip_reason, c.skip_reason);
        EXPECT_EQ(result->details, c.details);
        EXPECT_EQ(result->duration, std::chrono::nanoseconds(slot + 7));
        EXPECT_FALSE(channel.last_words(slot).has_value());
    }
    EXPECT_EQ(channel.state(quiet), SlotState::Running);
    EXPECT_FALSE(channel.result(quiet).has_value());
    EXPECT_FALSE(channel.last_words(quiet).has_value());
    EXPECT_EQ(channel.last_words(quiet + 1), std::optional<std::string>(""));
    EXPECT_EQ(channel.last_words(quiet + 2),
              std::optional<std::string>("a check that cannot unwind"));
}

// Each writing thread fills a block of the log of its own. One whose
// thread has ended leaves the rest of its block empty for good; the events
// of the threads after it still reach the reporter while the executor runs,
// each test's start before its end.
TEST(Channel, EventsAfterAnEndedWritersBlockArriveWhileTheExecutorRuns) {
    auto made = Channel::create(3);
    ASSERT_TRUE(made) << made.error();
    Channel& channel = **made;
    TestResult passed;
    passed.status = Verdict::Passed;
    std::thread([&] { channel.test_started(0); }).join();
    std::thread([&] {
        channel.test_started(1);
        channel.test_finished(1, passed);
    }).join();
    std::thread([&] { channel.test_started(2); }).join();
    std::vector<std::pair<EventKind, std::size_t>> taken;
    while (const Event* event = channel.next_event()) {
        taken.emplace_back(event->kind(), event->slot());
    }
    const std::vector<std::pair<EventKind, std::size_t>> expected{{EventKind::Started, 0},
                                                                  {EventKind::Started, 1},
                                                                  {EventKind::Finished, 1},
                                                                  {EventKind::Started, 2}};
    EXPECT_EQ(taken, expected);
    EXPECT_FALSE(channel.has_event());
}

// Whatever moment the executor dies at, the reporter reads no torn event
// or result, none it did not send, and every test the writers got to: a
// test can lack its event only where its writer died between the two.
TEST(Channel, AnExecutorKilledMidWriteLeavesWholeEventsOnly) {
    std::mt19937 random(20261220);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        auto made = Channel::create(kTests);
        ASSERT_TRUE(made.has_value()) << made.error();
        Channel& channel = **made;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            write_until_killed(channel);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        std::set<std::size_t> started;
        std::set<std::size_t> finished;
        while (const Event* event = channel.next_event(true)) {
            const std::size_t slot = event->slot();
            ASSERT_LT(slot, kTests);
            switch (event->kind()) {
                case EventKind::Started:
                    EXPECT_TRUE(started.insert(slot).second) << "started twice: " << slot;
                    break;
                case EventKind::Finished: {
                    EXPECT_TRUE(started.contains(slot)) << "finished before its start: " << slot;
                    EXPECT_TRUE(finished.insert(slot).second) << "finished twice: " << slot;
                    const auto result = channel.result(slot);
                    ASSERT_TRUE(result.has_value()) << slot;
                    EXPECT_EQ(result->failure_message, failure_of(slot));
                    EXPECT_EQ(result->output, output_of(slot));
                    break;
                }
                default:
                    ADD_FAILURE() << "an event never sent, for " << slot;
            }
        }
        std::size_t unannounced = 0;
        for (std::size_t slot = 0; slot < kTests; ++slot) {
            const SlotState state = channel.state(slot);
            if (state == SlotState::NotStarted) {
                EXPECT_FALSE(started.contains(slot)) << slot;
                continue;
            }
            unannounced += started.contains(slot) ? 0U : 1U;
            if (state == SlotState::Finished) {
                // Whole even where its event never came.
                const auto result = channel.result(slot);
                ASSERT_TRUE(result.has_value()) << slot;
                EXPECT_EQ(result->failure_message, failure_of(slot));
                unannounced += finished.contains(slot) ? 0U : 1U;
            }
        }
        EXPECT_LE(unannounced, kWriters);
    }
}

}  // namespace
}  // namespace harness::detail
