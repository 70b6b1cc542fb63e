// InitGoogleTest and RUN_ALL_TESTS: the program's arguments go to the
// harness's own command line as they are.

#include <gtest/gtest.h>

#include <harness/harness.hpp>

#include "table.hpp"

namespace testing {
namespace {

int g_argc = 0;
char** g_argv = nullptr;

}  // namespace

void InitGoogleTest(int* argc, char** argv) {
    g_argc = *argc;
    g_argv = argv;
    internal::HandTestsToHarness();
}

void InitGoogleTest() {
    internal::HandTestsToHarness();
}

namespace internal {

int RunAllTests() {
    HandTestsToHarness();
    char program[] = "tests";
    char* fallback[] = {program, nullptr};
    return g_argv != nullptr ? ::harness::test_main(g_argc, g_argv)
                             : ::harness::test_main(1, fallback);
}

}  // namespace internal
}  // namespace testing
