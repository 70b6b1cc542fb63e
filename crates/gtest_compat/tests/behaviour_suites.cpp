// What real suites built with their own flags lean on, compared with
// GoogleTest built the same way: this program is compiled without run-time
// type information and without exceptions (-fno-rtti -fno-exceptions), as
// some libraries build their tests, with their warnings as errors, and again
// with both. Without type information every type reads as "<type>" in
// listings, reports and printed values.

#include "behaviour_suites.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <typeinfo>
#include <variant>

namespace suites {

struct ByteSum {
    static std::uint32_t Sum(std::uint32_t seed, const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            seed += data[i];
        }
        return seed;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Bytes, ChecksumTest, ByteSum);

template <class T>
class TypedNames : public testing::Test {};

using TypedNamesTypes = testing::Types<int, char>;
TYPED_TEST_SUITE(TypedNames, TypedNamesTypes);

TYPED_TEST(TypedNames, DefaultIsZero) {
    EXPECT_EQ(TypeParam(), TypeParam(0));
}

// What the build has is what GoogleTest's macros say, and a suite leaves out
// what needs what its build lacks.
TEST(BuildFeatures, AsTheCompilerWasTold) {
    // Read in #if only: GoogleTest's may name the compiler's own macro.
#if GTEST_HAS_RTTI
    const bool has_rtti = true;
#else
    const bool has_rtti = false;
#endif
#if GTEST_HAS_EXCEPTIONS
    const bool has_exceptions = true;
#else
    const bool has_exceptions = false;
#endif
#if defined(__cpp_rtti) || defined(__GXX_RTTI)
    EXPECT_TRUE(has_rtti);
#else
    EXPECT_FALSE(has_rtti);
#endif
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
    EXPECT_TRUE(has_exceptions);
#else
    EXPECT_FALSE(has_exceptions);
#endif
}

#if GTEST_HAS_RTTI
TEST(BuildFeatures, OnlyWithTypeInformation) {
    EXPECT_EQ(typeid(int), typeid(int));
}
#endif

#if GTEST_HAS_EXCEPTIONS
TEST(BuildFeatures, OnlyWithExceptions) {
    EXPECT_THROW(throw 1, int);
}
#endif

// What GoogleTest says this system has, and no more: the names it no longer
// defines leave their tests out.
#if GTEST_HAS_PARAM_TEST
TEST(BuildFeatures, OnlyWhereParamTestIsNamed) {}
#endif

#if GTEST_HAS_STD_STRING
TEST(BuildFeatures, OnlyWhereStdStringIsNamed) {}
#endif

#if GTEST_HAS_PTHREAD
TEST(BuildFeatures, OnlyWithThreads) {}
#endif

#if GTEST_HAS_STREAM_REDIRECTION
TEST(BuildFeatures, OnlyWithCapturedStreams) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
#endif

#if GTEST_HAS_STD_WSTRING
TEST(BuildFeatures, OnlyWithWideTexts) {
    EXPECT_EQ(std::wstring(L"a"), L"a");
}
#endif

// A variant names its alternative's type when it prints.
TEST(VariantPrinting, FailureNamesTheAlternative) {
    const std::variant<int, char> number = 1;
    const std::variant<int, char> letter = 'a';
    EXPECT_EQ(number, letter);
}

// A fake of the machine's identity table that fixtures swap in for the
// whole process, as a library that reads the processor or /proc tests its
// parser: one test at a time may hold it, whichever suite it belongs to.
struct FakeMachine {
    int leaves = 0;
};
FakeMachine* g_machine = nullptr;

class SwapsTheMachine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(g_machine, nullptr) << "another test holds the process-wide fake";
        g_machine = new FakeMachine();
    }
    void TearDown() override {
        delete g_machine;
        g_machine = nullptr;
    }
    // Holds the fake long enough for a test that ran beside it to see it.
    static void Hold() {
        ++g_machine->leaves;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(g_machine->leaves, 1);
    }
};

class IntelTable : public SwapsTheMachine {};
class AmdTable : public SwapsTheMachine {};

TEST_F(IntelTable, First) {
    Hold();
}
TEST_F(IntelTable, Second) {
    Hold();
}
TEST_F(IntelTable, Third) {
    Hold();
}
TEST_F(AmdTable, First) {
    Hold();
}
TEST_F(AmdTable, Second) {
    Hold();
}
TEST_F(AmdTable, Third) {
    Hold();
}

}  // namespace suites

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
