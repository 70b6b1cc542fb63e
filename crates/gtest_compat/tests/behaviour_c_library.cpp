// What the suite of a C library written for GoogleTest leans on, built
// against the front end and against GoogleTest and compared test by test: a
// C interface's status codes (macros) and pointers into the caller's buffer
// checked with EXPECT_EQ, wide strings, a suite whose tests go on after
// another suite's, a typed pattern whose reports give each test where
// TYPED_TEST_P defines it, a disabled test, and a main of its own while the
// library that supplies one is linked too. Tests named Fails* fail on
// purpose in both builds.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A C interface as such libraries have one: status codes and a boolean
// type that are macros and ints, text as a first and an after-last pointer.
#define FAKE_SUCCESS 0
#define FAKE_ERROR_SYNTAX 3
#define FAKE_TRUE 1
#define FAKE_FALSE 0
using FakeBool = int;

// Accepts lower-case letters; on anything else says where it stopped.
int fake_parse(const char* first, const char* after_last, const char** error_at) {
    for (const char* at = first; at != after_last; ++at) {
        if (*at < 'a' || *at > 'z') {
            *error_at = at;
            return FAKE_ERROR_SYNTAX;
        }
    }
    *error_at = after_last;
    return FAKE_SUCCESS;
}

// The first `wanted` in the text, or a null pointer.
void* fake_find(const char* text, char wanted) {
    return const_cast<char*>(std::strchr(text, wanted));
}

FakeBool fake_is_lower(char c) {
    return (c >= 'a' && c <= 'z') ? FAKE_TRUE : FAKE_FALSE;
}

int fake_fail_with_errno() {
    errno = ENOMEM;
    return -1;
}

const wchar_t* fake_version() {
    return L"1.2.3";
}

TEST(CInterface, ComparesStatusCodesWithTheirMacros) {
    const char text[] = "abc{}def";
    const char* error_at = nullptr;
    EXPECT_EQ(fake_parse(text, text + std::strlen(text), &error_at), FAKE_ERROR_SYNTAX);
    EXPECT_EQ(error_at, text + std::strlen("abc"));
    EXPECT_EQ(fake_parse(text, text + 3, &error_at), FAKE_SUCCESS);
    EXPECT_NE(fake_parse(text, text + 4, &error_at), FAKE_SUCCESS);
    ASSERT_EQ(fake_fail_with_errno(), -1);
    ASSERT_EQ(errno, ENOMEM);
}

TEST(CInterface, ComparesMixedTypes) {
    const unsigned char octets[] = {111, 22};
    EXPECT_EQ(octets[0], 111);
    EXPECT_EQ(octets[1], 22);
    const int written = 5;
    EXPECT_EQ(written, std::wcslen(L"hello"));
    EXPECT_EQ(fake_is_lower('q'), true);
    EXPECT_EQ(false, fake_is_lower('Q') == FAKE_TRUE);
    EXPECT_GT(2 * sizeof(std::size_t), sizeof(void*));
    unsigned int calls = 0;
    ASSERT_EQ(calls, 0U);
    ASSERT_GE(calls + 1, 1U);
}

TEST(CInterface, ComparesPointers) {
    ASSERT_EQ(NULL, fake_find("abc", 'z'));  // NOLINT(modernize-use-nullptr): NULL is the point
    char text[] = "abc";
    ASSERT_NE(fake_find(text, 'b'), nullptr);
    char* const found = static_cast<char*>(fake_find(text, 'c'));
    ASSERT_TRUE(found);
    EXPECT_EQ(found, text + 2);
    const char* const same = text;
    EXPECT_EQ(same, text);
}

TEST(CInterface, ComparesWideStrings) {
    EXPECT_STREQ(fake_version(), L"1.2.3");
    EXPECT_STRNE(fake_version(), L"1.2.4");
}

// Counted as disabled in the documents, also when
// --gtest_also_run_disabled_tests runs it.
TEST(CInterface, DISABLED_WaitsForAFix) {
    SUCCEED();
}

// Another suite between: the suite above keeps its tests together.
TEST(Between, RunsBetween) {
    SUCCEED();
}

TEST(CInterface, GoesOnAfterAnotherSuite) {
    const char* error_at = nullptr;
    EXPECT_EQ(fake_parse("", "", &error_at), FAKE_SUCCESS);
}

TEST(CInterfaceFailures, FailsOnAnotherVersion) {
    EXPECT_STREQ(fake_version(), L"1.2.4");
}

// Buffers are compared as the pointers they decay to, and so shown (as a
// text only beside a string object): two buffers of one text differ.
TEST(CInterfaceFailures, FailsOnTwoBuffersOfOneText) {
    char first[] = "abc";
    char second[] = "abc";
    EXPECT_EQ(first, second);
    const char* const pointer = first;
    EXPECT_EQ(second, pointer);
    EXPECT_NE(first, first);
    EXPECT_EQ(pointer, "abc");
}

TEST(CInterfaceFailures, FailsOnABufferAgainstAStringObject) {
    char buffer[] = "abc";
    EXPECT_EQ(buffer, std::string("abd"));
}

// A null pointer constant on the left is a null pointer of the right's type.
TEST(CInterfaceFailures, FailsOnNullAgainstAPointer) {
    char text[] = "abc";
    char* const pointer = text;
    EXPECT_EQ(NULL, pointer);  // NOLINT(modernize-use-nullptr): NULL is the point
    EXPECT_EQ(nullptr, pointer);
    EXPECT_EQ(0, pointer);  // NOLINT(modernize-use-nullptr): a literal 0 is the point
    EXPECT_NE(nullptr, static_cast<char*>(nullptr));
}

// A typed pattern registered in another order than its tests are defined
// in: each instance is reported where its own TYPED_TEST_P is.
template <class T>
class Widths : public testing::Test {};
TYPED_TEST_SUITE_P(Widths);

TYPED_TEST_P(Widths, HoldZero) {
    EXPECT_EQ(TypeParam{}, TypeParam{0});
}

TYPED_TEST_P(Widths, HoldOne) {
    EXPECT_EQ(TypeParam{1} - TypeParam{1}, TypeParam{});
}

REGISTER_TYPED_TEST_SUITE_P(Widths, HoldOne, HoldZero);
using WidthTypes = testing::Types<unsigned char, long>;
INSTANTIATE_TYPED_TEST_SUITE_P(Numbers, Widths, WidthTypes);

}  // namespace

// The suite's own main, while the library that has one is linked too.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
