// The per-suite set-up and tear-down of fixtures, and the failures of a
// fixture's own construction.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <harness/fixture.hpp>
#include <harness/registry.hpp>

#include "authoring/suite_run.hpp"
#include "execute/caught.hpp"
#include "execute/failure.hpp"
#include "execute/test_state.hpp"

namespace harness::detail {
namespace {

struct SuiteState {
    std::mutex mutex;
    bool started = false;  // the set-up was tried
    std::optional<std::string> set_up_failure;
    // Tests of the run that have yet to end; nullopt when no run counted
    // them, and each test is then its suite's only one.
    std::optional<std::size_t> remaining;
};

struct Suites {
    std::mutex mutex;
    // Node-based: a state stays where it is while others are added.
    std::unordered_map<const SuiteHooks*, SuiteState> states;  // guarded by mutex
};

Suites& suites() {
    static Suites instance;
    return instance;
}

SuiteState& state_of(const SuiteHooks& hooks) {
    Suites& all = suites();
    const std::lock_guard lock(all.mutex);
    return all.states[&hooks];
}

// Runs a hook; returns why it failed, or nullopt when it did not.
std::optional<std::string> run_hook(void (*hook)()) {
    try {
        hook();
        return std::nullopt;
    } catch (CheckFailed& failed) {
        set_failure_in_flight({});
        return std::move(failed.message);
    } catch (const SkipRequested&) {
        return std::string("it asked to skip, which only a test can");
    } catch (...) {
        return "uncaught exception: " + current_exception_description();
    }
}

std::string hook_failure(std::string_view what, std::string_view suite, std::string_view why) {
    std::string message = "the ";
    message.append(what).append(" of the suite ").append(suite).append(" failed: ").append(why);
    return message;
}

// One test of the suite ended: the tear-down when it was the last (and the
// set-up held). Returns why the tear-down failed. REQUIRES: state.mutex held.
std::optional<std::string> test_ended(const SuiteHooks& hooks, SuiteState& state) {
    if (state.remaining && *state.remaining > 0) {
        --*state.remaining;
    }
    if (state.remaining && *state.remaining > 0) {
        return std::nullopt;
    }
    std::optional<std::string> failure;
    if (state.started && !state.set_up_failure) {
        failure = run_hook(hooks.tear_down);
    }
    state.started = false;
    state.set_up_failure.reset();
    return failure;
}

}  // namespace

void run_in_suite(const SuiteHooks& hooks, void (*test)()) {
    SuiteState& state = state_of(hooks);
    std::optional<std::string> set_up_failure;
    {
        // A second test of the suite waits here until the set-up is done.
        const std::lock_guard lock(state.mutex);
        if (!state.started) {
            state.started = true;
            state.set_up_failure = run_hook(hooks.set_up);
        }
        set_up_failure = state.set_up_failure;
    }
    if (set_up_failure) {
        {
            const std::lock_guard lock(state.mutex);
            static_cast<void>(test_ended(hooks, state));
        }
        fail_at(hook_failure("set-up", hooks.name, *set_up_failure) + "\n  the test did not run",
                nullptr);
    }
    std::exception_ptr ending;
    try {
        test();
    } catch (...) {
        ending = std::current_exception();
    }
    std::optional<std::string> tear_down_failure;
    {
        const std::lock_guard lock(state.mutex);
        tear_down_failure = test_ended(hooks, state);
    }
    if (tear_down_failure) {
        // Recorded beside what the test itself failed with.
        fail_at(hook_failure("tear-down", hooks.name, *tear_down_failure), nullptr);
    }
    if (ending) {
        std::rethrow_exception(ending);
    }
}

void fixture_construction_failed(std::string_view fixture) {
    try {
        throw;
    } catch (const CheckFailed&) {
        throw;
    } catch (const SkipRequested&) {
        throw;
    } catch (...) {
        std::string message = "constructing the fixture ";
        message.append(fixture).append(" threw ").append(current_exception_description());
        fail_at(message, nullptr);
    }
}

SuiteRun::SuiteRun(std::span<const PlannedTest> tests) {
    std::unordered_map<const SuiteHooks*, std::size_t> counts;
    for (const PlannedTest& planned : tests) {
        if (const SuiteHooks* hooks = suite_of(*planned.test);
            hooks != nullptr && !planned.ignored) {
            ++counts[hooks];
        }
    }
    for (const auto& [hooks, count] : counts) {
        SuiteState& state = state_of(*hooks);
        const std::lock_guard lock(state.mutex);
        state.remaining = count;
    }
}

SuiteRun::~SuiteRun() {
    Suites& all = suites();
    const std::lock_guard lock(all.mutex);
    for (auto& [hooks, state] : all.states) {
        const std::lock_guard suite_lock(state.mutex);
        if (state.started && !state.set_up_failure) {
            if (const auto failure = run_hook(hooks->tear_down)) {
                write_failure_report(hook_failure("tear-down", hooks->name, *failure), nullptr);
            }
        }
        state.started = false;
        state.set_up_failure.reset();
        state.remaining.reset();
    }
}

}  // namespace harness::detail
