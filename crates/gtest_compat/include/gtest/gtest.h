#pragma once

// A GoogleTest-compatible front end over this project's test harness: the
// macros and types of GoogleTest's public API, each a thin layer over the
// harness's own tests, checks and death checks, so that a suite written for
// GoogleTest builds unchanged and runs under the harness. A name this front
// end does not build is a compile error where a program uses it.

#include <gtest/gtest_prod.h>
#include <gtest/internal/assertions.h>
#include <gtest/internal/capture.h>
#include <gtest/internal/death.h>
#include <gtest/internal/flags.h>
#include <gtest/internal/listeners.h>
#include <gtest/internal/message.h>
#include <gtest/internal/param.h>
#include <gtest/internal/platform.h>
#include <gtest/internal/predicates.h>
#include <gtest/internal/printer.h>
#include <gtest/internal/programmatic.h>
#include <gtest/internal/registration.h>
#include <gtest/internal/test.h>
#include <gtest/internal/typed.h>

// Suites use what GoogleTest's header brings with it having included only
// this one: the standard streams (a death test's own terminate handler
// writes to std::cerr), containers, threads' locks, std::function, and on
// this system the POSIX calls (getpid, unlink, waitpid) and C headers. A
// suite that forgot an include still compiles, as it does there.
#include <array>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <iomanip>
#include <iostream>
#include <locale>
#include <map>
#include <mutex>
#include <ratio>
#include <set>
#include <unordered_map>
#if __cplusplus >= 201703L
#include <any>
#endif
#if __cplusplus >= 202002L
#include <compare>
#endif

#include <cxxabi.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <csignal>
#include <cstdlib>

// Marks a declaration of the testing API, a program's own main among them.
#define GTEST_API_

namespace testing {

// Takes the program's arguments; a program calls it once, before
// RUN_ALL_TESTS, and may read its own arguments after it.
void InitGoogleTest(int* argc, char** argv);
void InitGoogleTest();

namespace internal {
int RunAllTests();
}  // namespace internal

// Compiles only when the two types are one.
template <class T1, class T2>
constexpr bool StaticAssertTypeEq() noexcept {
    static_assert(std::is_same<T1, T2>::value, "T1 and T2 are not the same type");
    return true;
}

}  // namespace testing

// Runs the tests as the command line asks; returns the exit status.
GTEST_COMPAT_NODISCARD_ inline int RUN_ALL_TESTS() {
    return ::testing::internal::RunAllTests();
}
