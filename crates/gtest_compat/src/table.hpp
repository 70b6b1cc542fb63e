#pragma once

// The table's side that InitGoogleTest and RUN_ALL_TESTS use.

namespace testing::internal {

// Registers every test of the table with the harness, once; later calls do
// nothing. REQUIRES: before the harness's test_main starts.
void HandTestsToHarness();

// Sets up the global environments once per process; false when a set-up
// failed or skipped, and the tests are not to run.
bool SetUpEnvironments();

}  // namespace testing::internal
