// A suite written for C++14, built as its own CMake asks (CXX_STANDARD 14):
// nothing the front end's targets carry may raise the standard it is
// compiled in, or the tests its own #if guards select would change.

#include <gtest/gtest.h>

#include <string>

static_assert(__cplusplus == 201402L,
              "this suite asks for C++14: a target it links raised the standard it is built in");

namespace {

TEST(Cxx14Suite, BuiltAsCxx14) {
    EXPECT_EQ(__cplusplus, 201402L);
}

// What real suites guard by the standard: built only past C++14, so absent
// from this suite's list, as from GoogleTest's build of it in C++14.
#if __cplusplus > 201402L
TEST(Cxx14Suite, OnlyPastCxx14) {
    SUCCEED();
}
#else
TEST(Cxx14Suite, OnlyUpToCxx14) {
    SUCCEED();
}
#endif

// The front end in C++14: values print as in any later standard, texts
// included, and the comparisons that C++17's features served compile.
TEST(Cxx14Suite, PrintsAsInLaterStandards) {
    EXPECT_EQ(testing::PrintToString(std::string("a\n")), "\"a\\n\"");
    EXPECT_EQ(testing::PrintToString(std::make_tuple(1, 'a')), "(1, 'a' (97, 0x61))");
    EXPECT_EQ(testing::PrintToString(static_cast<const char*>(nullptr)), "NULL");
    const unsigned int one = 1;
    EXPECT_EQ(1, one);
}

}  // namespace
