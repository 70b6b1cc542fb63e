// What template-heavy value-type suites lean on, compared with GoogleTest's
// build of the same file, every case a failure whose message must read the
// same: a tolerance finer than the doubles where the values lie, which a
// quantity library's suite writes as 5.0e-320 to ask for exact equality;
// and a nullptr literal compared with a pointer, which a variant library's
// suite checks its accessors with.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

struct NearCase {
    double left;
    double right;
    double abs_error;
};

// The values print in the listing's parameter column, and GoogleTest's
// byte-wise fallback for an unprintable struct would vary with padding.
std::ostream& operator<<(std::ostream& os, const NearCase& c) {
    return os << c.left << " vs " << c.right << " within " << c.abs_error;
}

class NearTolerance : public testing::TestWithParam<NearCase> {};

// Every row fails. The spacing that matters is the one above the smaller
// magnitude; a tolerance that is not positive, or a NaN anywhere, keeps the
// usual message; so do two infinities, whose spacing is no number, while
// the largest doubles' spacing is infinite.
const NearCase kNearCases[] = {
    {1.0, 100.0, 1e-20},                 // finer than 1's spacing, not 100's
    {-100.0, 1.0, 1e-20},                // magnitudes, not signed values
    {4.0, 8.0, 1e-16},                   // under the spacing above 4
    {7.9, 4.0, 8.8817841970012523e-16},  // exactly the spacing: usual
    {7.9, 4.0, 8.8817841970012513e-16},  // just under it
    {5.3, -5.3, 5.0e-320},               // the quantity suite's exact tolerance
    {1e-300, 1.0, 1e-320},               // a spacing among the subnormals
    {0.0, 1e-300, 1e-320},               // zero's spacing is the least double
    {0.0, 0.5, 0.0},                     // no tolerance at all: usual
    {1.0, 3.0, -1.0},                    // a negative one: usual
    {1.0, 2.0, kNaN},                    // a NaN one: usual
    {kNaN, 1.0, 1e-300},                 // a NaN value: usual
    {1.0, kNaN, 1e-300},
    {-kInfinity, 1.0, 1e-300},       // one infinity: the other's spacing
    {kInfinity, -kInfinity, 1e300},  // two: usual
    {kMax, -kMax, 1e200},            // an infinite spacing
};

TEST_P(NearTolerance, FailsAsGoogleTestSays) {
    const NearCase& c = GetParam();
    EXPECT_NEAR(c.left, c.right, c.abs_error);
}

INSTANTIATE_TEST_SUITE_P(Rows, NearTolerance, testing::ValuesIn(kNearCases));

TEST(NearTolerance, AssertNearSaysTheSame) {
    ASSERT_NEAR(4.0, 8.0, 1e-16);
}

TEST(NearTolerance, FloatsWidenFirst) {
    EXPECT_NEAR(1.0F, 2.0F, 1e-20F);
}

// A pointer whose printed value is the same in both programs.
template <class Pointer>
Pointer FixedAddress() {
    // NOLINTNEXTLINE(performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<Pointer>(std::uintptr_t{0x10});
}

struct Holder {
    int member;
};

// nullptr on the left of an equality with a raw pointer is a null pointer
// of that type; on the right, in an inequality, or against what is not a
// raw pointer it is itself.
TEST(NullptrLiteral, LeftOfAnObjectPointer) {
    EXPECT_EQ(nullptr, FixedAddress<int*>());
}

TEST(NullptrLiteral, LeftOfACharacterPointer) {
    EXPECT_EQ(nullptr, FixedAddress<const char*>());
}

TEST(NullptrLiteral, LeftOfAFunctionPointer) {
    EXPECT_EQ(nullptr, FixedAddress<void (*)()>());
}

TEST(NullptrLiteral, LeftInAFatalEquality) {
    ASSERT_EQ(nullptr, FixedAddress<int*>());
}

TEST(NullptrLiteral, RightOfAPointer) {
    EXPECT_EQ(FixedAddress<int*>(), nullptr);
}

TEST(NullptrLiteral, InAnInequality) {
    int* const null_pointer = nullptr;
    EXPECT_NE(nullptr, null_pointer);
    EXPECT_NE(null_pointer, nullptr);
}

TEST(NullptrLiteral, LeftOfAMemberPointer) {
    int Holder::* const member = &Holder::member;
    EXPECT_EQ(nullptr, member);
}

}  // namespace
