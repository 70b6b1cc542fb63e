#pragma once

// What the suite's build has, under the names suites test with #if: run-time
// type information and exceptions, each 0 where the compiler was told to
// leave it out (-fno-rtti, -fno-exceptions) or where the suite defines it 0
// itself before including the front end.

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
