#pragma once

// The run's settings as GoogleTest-style programs read and write them, with
// GTEST_FLAG_GET(name) and GTEST_FLAG_SET(name, value): plain data, filled
// from the command line before the tests run. A name not declared here is
// a compile error where a program uses it.

#include <cstdint>
#include <string>

namespace testing {

extern std::string FLAGS_gtest_filter;
extern std::int32_t FLAGS_gtest_repeat;
extern bool FLAGS_gtest_shuffle;
extern std::int32_t FLAGS_gtest_random_seed;
extern bool FLAGS_gtest_also_run_disabled_tests;
extern bool FLAGS_gtest_break_on_failure;
extern bool FLAGS_gtest_fail_fast;
extern bool FLAGS_gtest_brief;
extern std::string FLAGS_gtest_color;
extern std::string FLAGS_gtest_death_test_style;
extern std::string FLAGS_gtest_output;
extern bool FLAGS_gtest_list_tests;

}  // namespace testing

// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is part of an identifier.
#define GTEST_FLAG(name) FLAGS_gtest_##name
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
#define GTEST_FLAG_SET(name, value) (void)(::testing::GTEST_FLAG(name) = (value))
