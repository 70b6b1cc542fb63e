#pragma once

// The harness's side of the GoogleTest-compatible front end: the entry its
// programs run, and how a suite says it may run its tests at the same time.

#include <span>
#include <string_view>

#include <harness/descriptor.hpp>
#include <harness/harness.hpp>

namespace harness {

// Runs the registered tests and those of `tests` as a front-end program:
// GoogleTest's command line and reports when any GoogleTest flag or variable
// is given (exit status 1 for a failure), else the harness's own (status
// 101); either way in GoogleTest's order, each suite's tests one after
// another in an executor process of its own, several executors at once.
//
// REQUIRES: the descriptors outlive the call; call it from one thread only.
[[nodiscard]] int front_end_main(int argc, char** argv,
                                 std::span<const TestDescriptor* const> tests = {},
                                 const Settings& settings = {});

// Marks `suite` as safe to run its tests on several threads of one executor:
// its tests share no process-wide state, fixed file names or the
// environment. Callable during static initialisation; returns true, so that
// it can initialise a namespace-scope constant.
bool run_suite_in_parallel(std::string_view suite);

}  // namespace harness
