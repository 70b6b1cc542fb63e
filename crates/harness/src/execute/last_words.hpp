#pragma once

// What an executor does when a test ends the process in a way that leaves
// no result behind: a check that cannot unwind (a noexcept function between
// it and the harness calls std::terminate), or a failed check in a build
// that ends the process there. Before the process ends, the failure is
// handed to the reporter as the test's last words, so the report shows the
// check's message rather than only how the process ended. Every other end
// (a signal, exit, a kill from outside) needs nothing here: the reporter
// sees the process end and fails the tests it was running.

#include <cstddef>
#include <optional>
#include <string_view>

namespace harness::detail {

using LastWords = void (*)(std::size_t slot, std::string_view failure);

// The slot of the test the calling thread runs, or nullopt.
void set_thread_test_slot(std::optional<std::size_t> slot);

// Installs the terminate guard, which hands `last_words` the failure of the
// calling thread's test and then ends the process with
// kFailureExitStatus. On a thread that runs no test it calls the handler
// installed before it.
void install_executor_guards(LastWords last_words);

// The calling thread's test ends the process now with `failure`: passed on
// as its last words, where an executor listens.
void say_last_words(std::string_view failure);

// In a process just forked from a test's thread (a death check's child): no
// test runs here, so std::terminate and a check that ends the process end
// it as they would without the harness, saying nothing to the reporter.
void forget_running_tests();

}  // namespace harness::detail
