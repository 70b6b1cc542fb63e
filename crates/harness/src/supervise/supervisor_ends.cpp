// What the reporter makes of an executor that ended: the tests it had
// finished are reported, those it had not started go to another, and those
// it was running fail with how it ended, or run again alone to tell which
// of them ended it.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "io/text.hpp"
#include "settings/time_limits.hpp"
#include "supervise/supervisor_state.hpp"

namespace harness::detail::supervision {
namespace {

// How a process ended: "was killed by signal 9 (SIGKILL: Killed)", "exited
// with status 0".
std::string describe_end(int status) {
    if (WIFSIGNALED(status)) {
        return "was killed by " + describe_signal(WTERMSIG(status));
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

bool Supervisor::has_ended(Executor& executor) {
    if (executor.ended) {
        return true;
    }
    int status = 0;
    const pid_t pid = ::waitpid(executor.pid, &status, WNOHANG);
    if (pid != executor.pid) {
        return false;
    }
    executor.ended = true;
    executor.status = status;
    return true;
}

// Reports each test of an ended executor that finished and was not yet
// reported; sorts out the rest.
Supervisor::Unfinished Supervisor::report_finished(Executor& executor) {
    Channel& channel = *executor.channel;
    Unfinished rest;
    const std::vector<std::size_t> given = given_slots(executor);
    for (const std::size_t slot : given) {
        const std::size_t test = test_of(executor, slot);
        if (reported_[test] == 2) {
            continue;
        }
        switch (channel.state(slot)) {
            case SlotState::Finished:
                if (auto result = channel.result(slot)) {
                    report_end(executor, slot, std::move(*result));
                    break;
                }
                rest.died.push_back(slot);
                break;
            case SlotState::Running:
                rest.died.push_back(slot);
                break;
            case SlotState::NotStarted:
                if (reported_[test] == 0) {
                    rest.unstarted.push_back(test);
                } else {
                    rest.died.push_back(slot);
                }
                break;
        }
    }
    return rest;
}

// The executor has ended: every test it was given is reported, started
// again elsewhere, or run again alone.
void Supervisor::finish(Executor& executor) {
    // What its tests started in its group ends with it.
    ::kill(-executor.pid, SIGKILL);
    take_events(executor);
    if (executor.ended_fd >= 0) {
        ::close(executor.ended_fd);
    }
    if (executor.claimer != 0 && executor.started_any) {
        ended_claimers_busy_ += Clock::now() - executor.first_start;
    }
    auto [died, unstarted] = report_finished(executor);
    // An executor that ended before it started any test (it died on its
    // way up, or stopped at once) would end the same way again: its first
    // test takes the blame, so the run always moves on. A claimer that
    // claimed nothing blames the next suite's, unless it ended cleanly
    // with no suite left for it.
    const std::string before =
        "the test's process " + describe_end(executor.status) + " before the test started";
    if (died.empty() && !executor.started_any && !stopping_) {
        if (!unstarted.empty()) {
            fail_unstarted({unstarted.front()}, false, before);
            unstarted.erase(unstarted.begin());
        } else if (executor.claimer != 0 && !ended_cleanly(executor)) {
            blame_next_suite(before);
        }
    }
    pending_.insert(pending_.begin(), unstarted.begin(), unstarted.end());
    // A test whose process died between marking it running and saying so
    // is reported started now, as every test that ran is.
    for (const std::size_t slot : died) {
        if (reported_[test_of(executor, slot)] == 0) {
            report_start(executor, slot);
        }
    }
    account_for_dead(executor, died);
}

bool Supervisor::ended_cleanly(const Executor& executor) {
    const int status = executor.status;
    return executor.channel->has_completed() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Supervisor::account_for_dead(Executor& executor, const std::vector<std::size_t>& died) {
    const int status = executor.status;
    const bool clean = ended_cleanly(executor);
    if (executor.timed_out && settings_.enforced_limits) {
        // Killed by the reporter for one test's time: the others did
        // nothing wrong and start again.
        for (const std::size_t slot : died) {
            if (slot == *executor.timed_out) {
                const PlannedTest& planned = tests_[test_of(executor, slot)];
                const auto limit = settings_.enforced_limits->of(planned.test->kind).critical;
                TestResult result;
                result.status = Verdict::Failed;
                result.time_limit_exceeded = true;
                result.failure_message =
                    "test ran past its critical time of " + std::to_string(limit.count()) + "ms (" +
                    std::string(time_variable(planned.test->kind)) + ") and was killed";
                result.output =
                    executor.channel->captured_so_far(slot) + "note: " + result.failure_message;
                report_end(executor, slot, std::move(result));
            } else {
                suspects_.push_back({test_of(executor, slot), nullptr});
            }
        }
        return;
    }
    const std::string ending = describe_end(status);
    if (died.size() == 1 || executor.suspects || !settings_.find_culprits) {
        for (const std::size_t slot : died) {
            report_end(executor, slot, death_of(executor, slot, ending), true);
        }
        return;
    }
    if (died.empty()) {
        if (!clean) {
            run_failures_.push_back("the tests' process " + ending +
                                    (executor.channel->has_completed()
                                         ? " after its tests had ended"
                                         : " while none of its tests ran"));
        }
        return;
    }
    auto group = std::make_shared<Suspects>();
    group->ending = ending;
    group->left = died.size();
    for (const std::size_t slot : died) {
        group->names.emplace_back(tests_[test_of(executor, slot)].test->name);
        suspects_.push_back({test_of(executor, slot), group});
    }
}

// A suspect's run alone ended: when the last of its group ends and none of
// them ended its process alone, the crash is the run's, not one test's.
void Supervisor::end_suspect(Executor& executor, std::size_t /*slot*/, bool died) {
    Suspects& group = *executor.suspects;
    group.culprit_found = group.culprit_found || died;
    if (--group.left != 0 || group.culprit_found) {
        return;
    }
    std::string names;
    for (const std::string& name : group.names) {
        names += (names.empty() ? "'" : ", '") + name + "'";
    }
    run_failures_.push_back("the tests' process " + group.ending + " while the tests " + names +
                            " ran, and none of them did so when run alone");
}

TestResult Supervisor::death_of(Executor& executor, std::size_t slot, const std::string& ending) {
    Channel& channel = *executor.channel;
    TestResult result;
    result.status = Verdict::Failed;
    result.output = channel.captured_so_far(slot);
    if (auto words = channel.last_words(slot)) {
        result.failure_message = std::move(*words);
        return result;
    }
    result.failure_message = "the test's process " + ending;
    if (WIFEXITED(executor.status)) {
        result.failure_message += " before the test completed";
    }
    result.output += "note: " + result.failure_message;
    return result;
}

}  // namespace harness::detail::supervision
