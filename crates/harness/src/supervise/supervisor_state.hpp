#pragma once

// The reporter's bookkeeping of a run (supervisor.hpp says what it does).
// Its parts: starting executors and taking their events (supervisor.cpp);
// accounting for an executor that ended (supervisor_ends.cpp); waiting for
// news and what is due by time (supervisor_waits.cpp).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan/plan.hpp"
#include "run/growth.hpp"
#include "run/runner.hpp"
#include "supervise/executor.hpp"
#include "supervise/executor_folder.hpp"
#include "supervise/suite_board.hpp"
#include "supervise/suite_groups.hpp"
#include "transport/transport.hpp"

namespace harness::detail::supervision {

using Clock = std::chrono::steady_clock;

// Tests that were running together when their executor died, run again
// alone: whether any of them ends its process by itself.
struct Suspects {
    std::string ending;  // how the shared process ended, as describe_end says
    std::size_t left = 0;
    bool culprit_found = false;
    std::vector<std::string> names;
};

// A test the reporter has heard start in an executor and not yet end.
struct Running {
    std::size_t slot = 0;
    Clock::time_point since{};
    bool noticed = false;  // its long-running notice is out
};

struct Executor {
    pid_t pid = -1;
    int ended_fd = -1;
    std::unique_ptr<Channel> channel;
    std::vector<std::size_t> tests;  // positions in the plan, by slot
    // Its name on the board, where it claims suites as it goes, its slots
    // the plan's positions; 0: it runs `tests`.
    std::uint32_t claimer = 0;
    std::vector<Running> running;
    Clock::time_point launched{};        // when its start began
    bool started_any = false;            // a test of it was heard to start
    Clock::time_point first_start{};     // when it was
    std::shared_ptr<Suspects> suspects;  // a suspect's run alone
    std::optional<std::size_t> timed_out;
    std::size_t threads = 1;  // its workers
    // Removed with the executor, once it has ended.
    std::optional<ExecutorFolder> folder;
    bool ended = false;
    int status = 0;
};

class Supervisor {
public:
    Supervisor(std::span<const PlannedTest> tests, const RunSettings& settings,
               std::optional<std::uint64_t> shuffle_seed, RunObserver& observer)
        : tests_(tests),
          settings_(settings),
          shuffle_seed_(shuffle_seed),
          observer_(observer),
          reported_(tests.size(), 0) {
        if (settings.group_by_suite && !settings.isolate && make_board()) {
            return;
        }
        for (std::size_t i = 0; i < tests.size(); ++i) {
            pending_.push_back(i);
        }
    }

    void run();

private:
    // A test to run again alone, whose start is already reported: one of
    // several running when their executor died (`group`), or an innocent
    // one whose executor the reporter killed (no group).
    struct Suspect {
        std::size_t test;
        std::shared_ptr<Suspects> group;
    };

    // Tests run alone, isolated or suspected, take an executor each, and
    // so does each suite of the front end.
    [[nodiscard]] std::size_t most_executors() const {
        const bool several = settings_.isolate || settings_.group_by_suite || !suspects_.empty();
        return several ? std::max<std::size_t>(settings_.threads, 1) : 1;
    }
    bool make_board();
    void start_more();
    bool start(std::vector<std::size_t> given, bool started, std::shared_ptr<Suspects> suspects);
    [[nodiscard]] std::size_t claimers_wanted(Clock::time_point now);
    [[nodiscard]] GrowthRule::View claimers_view() const;
    bool start_claimer();
    bool launch(std::unique_ptr<Executor>& executor, ExecutorJob job, std::string& why);
    void blame_next_suite(const std::string& why);
    bool take_back_lost();
    [[nodiscard]] std::size_t test_of(const Executor& executor, std::size_t slot) const {
        return executor.claimer != 0 ? slot : executor.tests[slot];
    }
    [[nodiscard]] bool accepts(const Executor& executor, std::size_t slot);
    [[nodiscard]] std::vector<std::size_t> given_slots(const Executor& executor) const;
    void fail_unstarted(const std::vector<std::size_t>& tests, bool started,
                        const std::string& why);
    std::size_t take_events(Executor& executor);
    void report_start(Executor& executor, std::size_t slot);
    // `died`: the test's process ended under it.
    void report_end(Executor& executor, std::size_t slot, TestResult result, bool died = false);
    void finish(Executor& executor);
    struct Unfinished {
        std::vector<std::size_t> died;       // slots whose test was under way
        std::vector<std::size_t> unstarted;  // tests to start elsewhere
    };
    Unfinished report_finished(Executor& executor);
    void account_for_dead(Executor& executor, const std::vector<std::size_t>& died);
    [[nodiscard]] static bool ended_cleanly(const Executor& executor);
    void end_suspect(Executor& executor, std::size_t slot, bool died);
    TestResult death_of(Executor& executor, std::size_t slot, const std::string& ending);
    void stop();
    bool has_ended(Executor& executor);
    void reap_orphans(Clock::time_point now, bool news);
    void watch_clock(Clock::time_point now);
    [[nodiscard]] std::optional<Clock::time_point> next_deadline() const;
    [[nodiscard]] bool news() const;
    [[nodiscard]] bool spin_for_news() const;
    void wait_for_news();
    void wait_for_any_news();
    void sleep(bool armed, std::optional<Clock::time_point> deadline);

    const std::span<const PlannedTest> tests_;
    const RunSettings& settings_;
    const std::optional<std::uint64_t> shuffle_seed_;
    RunObserver& observer_;
    std::deque<std::size_t> pending_;
    // By position in the plan: 0 nothing reported, 1 its start, 2 its end.
    std::vector<std::uint8_t> reported_;
    // A front-end run's suites that executors claim as they go: the board,
    // where each begins and ends as the reporter made it, each test's suite
    // on it (kNoSuite: none), and the tests of the suites from each on.
    static constexpr std::uint32_t kNoSuite = ~std::uint32_t{0};
    std::unique_ptr<SuiteBoard> board_;
    std::vector<SuiteSpan> suites_;
    std::vector<std::uint32_t> suite_at_;
    // Who claimed each suite, as the board named it when the reporter first
    // took an event of it (0: none yet): kept here, where no test writes, so
    // that a test writing over the board cannot take a suite from the
    // executor running it.
    std::vector<std::uint32_t> claimed_by_;
    std::vector<std::size_t> tests_from_;
    std::uint32_t claimers_named_ = 0;
    bool swept_ = false;  // take_back_lost looked
    // When one more claimer is worth its start, as for the pool's workers.
    GrowthRule growth_;
    // Tests the claimers finished, and the time the claimers that ended
    // spent from their first test's start on.
    std::size_t claimed_finished_ = 0;
    Clock::duration ended_claimers_busy_{};
    // How long the first claimer took from its start to its first test's.
    std::optional<Clock::duration> claimer_start_cost_;
    std::deque<Suspect> suspects_;
    std::vector<std::unique_ptr<Executor>> executors_;
    std::vector<std::string> run_failures_;
    bool stopping_ = false;
    Clock::time_point last_reap_{};
    bool orphans_run_ = false;  // at the last look
    // Events come faster than the reporter takes them (see wait_for_news).
    bool streaming_ = false;
    Clock::time_point last_flush_{};
};

}  // namespace harness::detail::supervision
