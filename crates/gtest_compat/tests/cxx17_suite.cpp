// A suite written for C++17, built as its own CMake asks (CXX_STANDARD 17):
// nothing the front end's targets carry may raise the standard it is
// compiled in.

#include <gtest/gtest.h>

#include <string>

static_assert(__cplusplus == 201703L,
              "this suite asks for C++17: a target it links raised the standard it is built in");

namespace {

// A u8 literal is a char text in C++17 and a char8_t one from C++20 on, where
// this line does not compile.
const char* const kEuro = u8"\u20ac";

TEST(Cxx17Suite, U8LiteralsAreCharTexts) {
    EXPECT_STREQ(kEuro, "\xe2\x82\xac");
    EXPECT_EQ(std::string(kEuro).size(), 3U);
}

// Valid C++17 that C++20 deprecates: a [=] capture that takes `this`.
struct Counter {
    int count = 0;
    int Next() {
        auto next = [=] { return count + 1; };
        return next();
    }
};

TEST(Cxx17Suite, ImplicitThisCaptures) {
    Counter counter;
    EXPECT_EQ(counter.Next(), 1);
}

}  // namespace
