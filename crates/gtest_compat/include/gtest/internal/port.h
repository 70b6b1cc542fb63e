#pragma once

// What the suite's build has, under the names suites test with #if, as
// GoogleTest's build on this system gives them: run-time type information
// and exceptions, each 0 where the compiler was told to leave it out
// (-fno-rtti, -fno-exceptions) or where the suite defines it 0 itself before
// including the front end; threads, captured standard streams and wide
// texts. Names GoogleTest no longer defines (GTEST_HAS_PARAM_TEST,
// GTEST_HAS_STD_STRING) stay undefined, so what a suite guards with them is
// left out here too.

#ifndef GTEST_HAS_RTTI
#if defined(__cpp_rtti) || defined(__GXX_RTTI) || defined(_CPPRTTI)
#define GTEST_HAS_RTTI 1
#else
#define GTEST_HAS_RTTI 0
#endif
#endif

#ifndef GTEST_HAS_EXCEPTIONS
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define GTEST_HAS_EXCEPTIONS 1
#else
#define GTEST_HAS_EXCEPTIONS 0
#endif
#endif

#ifndef GTEST_HAS_PTHREAD
#define GTEST_HAS_PTHREAD 1
#endif
#define GTEST_HAS_STREAM_REDIRECTION 1
#define GTEST_HAS_STD_WSTRING 1
