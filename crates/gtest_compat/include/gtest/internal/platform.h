#pragma once

// What a suite's `#if` asks of the platform and of this front end, with the
// values GoogleTest gives on Linux; a name left undefined would read as 0 and
// silently drop the code it guards. Each holds here: run-time type
// information and exceptions as the compiler has them (0 under -fno-rtti,
// -fno-exceptions), wide strings in the string checks and the printer, death
// tests' POSIX regular expressions, the captured standard streams, threads.
// Names GoogleTest no longer defines (GTEST_HAS_PARAM_TEST,
// GTEST_HAS_STD_STRING) stay undefined, so what a suite guards with them is
// left out here too.
#if defined(__linux__)
#define GTEST_OS_LINUX 1
#endif
#define GTEST_HAS_TYPED_TEST 1
#define GTEST_HAS_TYPED_TEST_P 1
#define GTEST_USES_POSIX_RE 1
#define GTEST_HAS_CLONE 1

// Those a build may set itself (-DGTEST_HAS_STD_WSTRING=0), as GoogleTest
// lets it: the build's value is the one its `#if` lines read.
#ifndef GTEST_HAS_EXCEPTIONS
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define GTEST_HAS_EXCEPTIONS 1
#else
#define GTEST_HAS_EXCEPTIONS 0
#endif
#endif
#ifndef GTEST_HAS_RTTI
#if defined(__cpp_rtti) || defined(__GXX_RTTI)
#define GTEST_HAS_RTTI 1
#else
#define GTEST_HAS_RTTI 0
#endif
#endif
#ifndef GTEST_IS_THREADSAFE
#define GTEST_IS_THREADSAFE 1
#endif
#ifndef GTEST_HAS_STD_WSTRING
#define GTEST_HAS_STD_WSTRING 1
#endif
#ifndef GTEST_HAS_STREAM_REDIRECTION
#define GTEST_HAS_STREAM_REDIRECTION 1
#endif
#ifndef GTEST_HAS_POSIX_RE
#define GTEST_HAS_POSIX_RE 1
#endif
#ifndef GTEST_HAS_PTHREAD
#define GTEST_HAS_PTHREAD 1
#endif
#ifndef GTEST_HAS_SEH
#define GTEST_HAS_SEH 0
#endif
// Accepted, as the flag is: death checks always run in a forked child.
#ifndef GTEST_DEFAULT_DEATH_TEST_STYLE
#define GTEST_DEFAULT_DEATH_TEST_STYLE "fast"
#endif
