// What real suites built with their own flags lean on, compared with
// GoogleTest built the same way: this program is compiled without run-time
// type information and without exceptions (-fno-rtti -fno-exceptions), as
// some libraries build their tests, with their warnings as errors. Every
// type then reads as "<type>" in listings, reports and printed values.

#include "behaviour_suites.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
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
class NoRttiTyped : public testing::Test {};

using NoRttiTypes = testing::Types<int, char>;
TYPED_TEST_SUITE(NoRttiTyped, NoRttiTypes);

TYPED_TEST(NoRttiTyped, DefaultIsZero) {
    EXPECT_EQ(TypeParam(), TypeParam(0));
}

// A variant names its alternative's type when it prints.
TEST(NoRttiPrinting, VariantFailureNamesNoType) {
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
