#pragma once

// The table's side that InitGoogleTest, RUN_ALL_TESTS and the
// parameterised suites use.

#include <gtest/internal/bridge.h>

#include <string>
#include <vector>

namespace testing::internal {

// Makes the tests of every parameterised suite, in the order the suites
// were first named, into the table (AddTestSpec).
void ExpandParamSuites();

// A failing test for a parameterised suite with tests and no values
// (`has_tests`), or values and no tests.
void ReportUninstantiatedSuite(const std::string& fixture, const SourcePoint& where,
                               bool has_tests);

// Why a generated parameter name cannot name a test, or empty.
[[nodiscard]] std::string ParamNameProblem(const std::string& name,
                                           const std::vector<std::string>& taken,
                                           const SourcePoint& where);

// Registers every test of the table with the harness, once; later calls do
// nothing. REQUIRES: before the harness's test_main starts.
void HandTestsToHarness();

// The suite of the test running on the calling thread.
[[nodiscard]] const std::string& CurrentSuiteName();
// Notes how the set-up of the running test's suite went: after a failed one
// the suite's tests skip, until it runs again.
void NoteSuiteSetUp(bool failed);

// Sets up the global environments once per process; false when a set-up
// failed or skipped, and the tests are not to run.
bool SetUpEnvironments();

}  // namespace testing::internal
