#pragma once

// The test harness: hand it the process arguments and the tests (registered
// with HARNESS_TEST, a static table of test descriptors, or both), and it
// parses the command line, selects and orders the tests, runs them on worker
// threads with their output captured, prints the report and chooses the exit
// status.

#include <chrono>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include <harness/check.hpp>
#include <harness/descriptor.hpp>
#include <harness/registry.hpp>

namespace harness {

// Knobs of the harness itself, set by the program that owns the table rather
// than by its users.
struct Settings {
    // How long a test may run before the report notes that it is still running.
    std::chrono::milliseconds long_running_notice = std::chrono::seconds(60);
};

namespace detail {

// Turns a test body's completion status into an outcome: 0 is success, any
// other code the failure "the test returned a termination value with a
// non-zero status code (CODE) which indicates a failure".
[[nodiscard]] TestOutcome termination_outcome(int status_code);

}  // namespace detail

// Runs a test body and turns its completion into an outcome. A body that
// returns nothing completes with status 0; one that returns an integer
// completes with that status.
template <class Body>
[[nodiscard]] TestOutcome run_body(Body&& body) {
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
        std::invoke(std::forward<Body>(body));
        return detail::termination_outcome(0);
    } else {
        return detail::termination_outcome(static_cast<int>(std::invoke(std::forward<Body>(body))));
    }
}

// The name of the test the calling thread runs, or "<unnamed>" on a thread
// that runs none.
[[nodiscard]] std::string_view current_test_name();

// Ends the running test as ignored: it is reported and counted as ignored in
// every format, with `reason` where an ignored test's message goes (nothing
// when empty). A failure the test recorded before still fails it. Like a
// failed check it unwinds to the harness, and a test that swallows the
// unwinding still ends as ignored.
//
// REQUIRES: called on the thread of a test the harness runs.
[[noreturn]] void skip(std::string_view reason = {});

// The two entries differ in which tests they run and in how they end:
//
//                       tests run                     on failure
//   test_main           registered ones and `tests`   returns 101
//   test_main_static    `tests` only                  ends the process (101)

// Runs the registered tests (registered_tests()) and those of `tests`, as the
// command line in `argv` asks, and returns the exit status: 0 after the
// help, a listing, or a run in which no test failed; 101 after an option
// error, a failed test, a report that could not be written, or when two of
// the tests share a name. It never ends the process itself, so the caller
// may clean up and return the status from main, and the process is handed
// back as it was (signal actions, the reaping of orphans). The one exception
// is a process the run starts again to run its tests in, which ends once
// they have been reported.
//
// REQUIRES: the descriptors outlive the call; call it from one thread only.
[[nodiscard]] int test_main(int argc, char** argv,
                            std::span<const TestDescriptor* const> tests = {},
                            const Settings& settings = {});

// Runs `tests`, and not the registered tests, as the command line in `argv`
// asks: for a program that hands the harness one static table. Returns 0
// after the help, a listing, or a run in which no test failed. On an option
// error, a failed test or a report that could not be written, it ends the
// process itself with exit status 101 and does not return.
//
// REQUIRES: the descriptors outlive the call; call it from one thread only.
int test_main_static(int argc, char** argv, std::span<const TestDescriptor* const> tests,
                     const Settings& settings = {});

}  // namespace harness
