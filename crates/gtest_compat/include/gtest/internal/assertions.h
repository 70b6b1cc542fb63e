/*
 * Assertion macros expand to a statement that computes a result and, on failure, assigns a Message
 * to a temporary AssertHelper, which does the reporting. The comparison helpers pick their way of
 * comparing and printing from the operand types at compile time, and format the operands only
 * after a comparison has failed. Statements under test, as in the throw and no-fatal-failure
 * assertions, are wrapped in a lambda that a helper runs. At the end, ScopedTrace ties a trace to
 * the lifetime of a local object.
 */
#pragma once

// The assertions: each EXPECT_* records a failure and goes on, each ASSERT_*
// records a failure and returns from the function it is written in (so it
// needs a function returning void), and both take a message streamed after
// them. A failure reaches the harness as a failure of the running test,
// reported where the assertion is written.

#include <gtest/internal/bridge.h>
#include <gtest/internal/language.h>
#include <gtest/internal/message.h>
#include <gtest/internal/platform.h>
#include <gtest/internal/printer.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace testing {
namespace internal {

// The macros write these names as bare tokens after Outcome::, so renaming one means changing the
// macros that pass it. Fatal does not leave the function by itself; the `return` in the macro
// does.
enum class Outcome : std::uint8_t {
    NonFatal,
    Fatal,
    Skip,
    Success,
};

// Reports what an assertion came to when the user's message is assigned to
// it: `text` (the assertion's own explanation), then the user's message.
// `file` and `line` name another position (ADD_FAILURE_AT); nullptr for the
// assertion's own.
// `text` lives until the end of the assertion's statement, as does the
// helper, which owns nothing.
class AssertHelper {
public:
    // `where` is a default argument so that it is evaluated afresh for each construction rather
    // than once here.
    AssertHelper(Outcome outcome, const char* file, int line, const char* text,
                 SourcePoint where = Here())
        : outcome_(outcome), file_(file), line_(line), text_(text), where_(where) {}
    // Only the pointer from c_str() is kept. A temporary string is fine within the macros, since
    // it lives until the full expression, assignment included, has ended.
    AssertHelper(Outcome outcome, const char* file, int line, const std::string& text,
                 SourcePoint where = Here())
        : AssertHelper(outcome, file, line, text.c_str(), where) {}
    AssertHelper(const AssertHelper&) = delete;
    AssertHelper& operator=(const AssertHelper&) = delete;
    ~AssertHelper() = default;

    // Returning void is what lets a fatal macro write `return helper = message` in a void
    // function. Assignment also binds more loosely than <<, so whatever the user streams is
    // gathered in the Message before this operator runs.
    void operator=(const Message& message) const;

private:
    Outcome outcome_;
    const char* file_;
    int line_;
    const char* text_;
    SourcePoint where_;
};

// Fatal failures the calling thread's test has reported so far.
GTEST_COMPAT_NODISCARD_ int FatalFailureCount();

// "Value of: TEXT\n  Actual: ACTUAL (MESSAGE)\nExpected: EXPECTED".
GTEST_COMPAT_NODISCARD_ std::string BoolFailure(const AssertionResult& result, const char* text,
                                                const char* actual, const char* expected);

// "Expected equality of these values:" and each side's text, with its value
// where that reads otherwise.
GTEST_COMPAT_NODISCARD_ AssertionResult EqFailure(const char* left_text, const char* right_text,
                                                  const std::string& left, const std::string& right,
                                                  bool ignoring_case);
// "Expected: (LEFT) OP (RIGHT), actual: L vs R".
GTEST_COMPAT_NODISCARD_ AssertionResult OpFailure(const char* left_text, const char* right_text,
                                                  const char* op, const std::string& left,
                                                  const std::string& right);

// Being a class is required, so raw character pointers do not qualify even though they can hold
// text.
template <class T>
constexpr bool StringObject = std::is_class<T>::value && NarrowText<T>;

// A side of a comparison as a failure shows it: a character pointer is
// compared, and shown, as the pointer it is, unless the other side is a
// string object it is compared with as a text.
template <class T>
void FormatOperandTo(std::true_type /*as a pointer*/, const T& value, std::ostream* os) {
    // A null pointer is printed as a word, without passing through the printer.
    if (value == nullptr) {
        *os << "NULL";
    } else {
        // The cast to void pointer makes the printer show an address. As a character pointer it
        // could be read as text, which would hide why two equal-looking strings differ.
        UniversalPrint(static_cast<const void*>(value), os);
    }
}
template <class T>
void FormatOperandTo(std::false_type /*as itself*/, const T& value, std::ostream* os) {
    UniversalPrint(value, os);
}
// `Other` is the type of the opposite side and affects only the formatting. A const char* facing
// another const char* shows as an address; facing a std::string it is left to the printer as
// itself.
template <class T, class Other>
std::string FormatOperand(const T& value) {
    std::ostringstream os;
    // The choice is made by overload, not by an `if`, because the pointer version compares with
    // nullptr and would not compile for most types.
    FormatOperandTo(BoolTag<(CharPointer<T> && !StringObject<Other>)>{}, value, &os);
    return std::move(os).str();
}

// bool is left out, so a comparison involving one uses the operator itself. Character types count
// as integers here; enumerations do not.
template <class T>
constexpr bool PlainInteger = std::is_integral<T>::value && !std::is_same<T, bool>::value;

// How two sides are compared.
enum class Comparison : std::uint8_t {
    // The usual arithmetic conversions, as the operator itself would apply
    // them, without the warning a mixed-sign comparison draws.
    Integers,
    // NULL, an integer constant, against a pointer.
    NullAndPointer,
    PointerAndNull,
    Operator,
};
// The first match wins. int with unsigned gives Integers, a long 0 with an int* gives
// NullAndPointer, and bool with int gives Operator. nullptr with a pointer is also Operator, as
// std::nullptr_t is not an integral type and already compares with pointers.
template <class Left, class Right>
constexpr Comparison ComparisonOf() noexcept {
    return PlainInteger<Left> && PlainInteger<Right>             ? Comparison::Integers
           : PlainInteger<Left> && std::is_pointer<Right>::value ? Comparison::NullAndPointer
           : std::is_pointer<Left>::value && PlainInteger<Right> ? Comparison::PointerAndNull
                                                                 : Comparison::Operator;
}
// Turns the choice into a type, so that only the matching EqualAs is instantiated. The others may
// hold expressions that do not compile for the operands, such as an integer variable == a pointer.
template <Comparison How>
using ComparisonTag = std::integral_constant<Comparison, How>;

template <class Left, class Right>
bool EqualAs(ComparisonTag<Comparison::Integers>, const Left& left, const Right& right) {
    using Common = std::common_type_t<Left, Right>;
    // With 32-bit int, -1 and 4294967295u are equal here: the common type is unsigned, and -1
    // converts to 4294967295.
    return static_cast<Common>(left) == static_cast<Common>(right);
}
template <class Left, class Right>
bool EqualAs(ComparisonTag<Comparison::NullAndPointer>, const Left& left, const Right& right) {
    // Once bound to a reference, a literal 0 is an ordinary integer and no longer converts to a
    // pointer, so each side is tested by itself. A nonzero integer equals no pointer.
    return left == 0 && right == nullptr;
}
template <class Left, class Right>
bool EqualAs(ComparisonTag<Comparison::PointerAndNull>, const Left& left, const Right& right) {
    return right == 0 && left == nullptr;
}
template <class Left, class Right>
bool EqualAs(ComparisonTag<Comparison::Operator>, const Left& left, const Right& right) {
    // The cast accepts an operator== whose result converts to bool only explicitly.
    return static_cast<bool>(left == right);
}
template <class Left, class Right>
bool Equal(const Left& left, const Right& right) {
    return EqualAs(ComparisonTag<ComparisonOf<Left, Right>()>{}, left, right);
}

// An equality's left side as its failure shows it. A nullptr literal there,
// against a raw pointer, is taken as a null pointer of that pointer's type
// and shown as one ("NULL"), as GoogleTest shows it; anywhere else nullptr
// shows as itself.
template <class Left, class Right>
std::string FormatEqLeft(std::true_type /*nullptr against a pointer*/, const Left& /*left*/) {
    // This overload is chosen only when Right is a raw pointer, so the cast is valid. A smart
    // pointer compared with nullptr takes the other one.
    return FormatOperand<Right, Left>(static_cast<Right>(nullptr));
}
template <class Left, class Right>
std::string FormatEqLeft(std::false_type /*as itself*/, const Left& left) {
    return FormatOperand<Left, Right>(left);
}
// Looks at the left side only: EXPECT_EQ(nullptr, p) matches for a raw pointer p, EXPECT_EQ(p,
// nullptr) does not.
template <class Left, class Right>
struct NullptrAgainstPointer : std::false_type {};
template <class Right>
struct NullptrAgainstPointer<std::nullptr_t, Right> : std::is_pointer<Right> {};

// The operands arrive by reference, already evaluated by the macro, so comparing and then printing
// them does not repeat their side effects. The final `false` says that case was not ignored.
template <class Left, class Right>
AssertionResult CmpHelperEQ(const char* left_text, const char* right_text, const Left& left,
                            const Right& right) {
    if (Equal(left, right)) {
        return AssertionSuccess();
    }
    return EqFailure(
        left_text, right_text,
        FormatEqLeft<Left, Right>(BoolTag<NullptrAgainstPointer<Left, Right>::value>{}, left),
        FormatOperand<Right, Left>(right), false);
}

// NOLINTBEGIN(bugprone-macro-parentheses): `op` is an operator.
#define GTEST_COMPAT_DEFINE_CMP_(name, op)                                                      \
    template <class Left, class Right>                                                          \
    bool Holds##name(std::true_type /*integers*/, const Left& left, const Right& right) {       \
        using Common = std::common_type_t<Left, Right>;                                         \
        return static_cast<Common>(left) op static_cast<Common>(right);                         \
    }                                                                                           \
    template <class Left, class Right>                                                          \
    bool Holds##name(std::false_type /*other*/, const Left& left, const Right& right) {         \
        return static_cast<bool>(left op right);                                                \
    }                                                                                           \
    template <class Left, class Right>                                                          \
    AssertionResult CmpHelper##name(const char* left_text, const char* right_text,              \
                                    const Left& left, const Right& right) {                     \
        if (Holds##name(BoolTag<(PlainInteger<Left> && PlainInteger<Right>)>{}, left, right)) { \
            return AssertionSuccess();                                                          \
        }                                                                                       \
        return OpFailure(left_text, right_text, #op, FormatOperand<Left, Right>(left),          \
                         FormatOperand<Right, Left>(right));                                    \
    }

// NOLINTEND(bugprone-macro-parentheses)
template <class Left, class Right>
AssertionResult CmpHelperNE(const char* left_text, const char* right_text, const Left& left,
                            const Right& right) {
    // Inequality is the negation of Equal, so a type needs only operator==, and NULL against a
    // pointer works as it does for equality. Since NaN == NaN is false, two NaNs pass as unequal.
    if (!Equal(left, right)) {
        return AssertionSuccess();
    }
    return OpFailure(left_text, right_text, "!=", FormatOperand<Left, Right>(left),
                     FormatOperand<Right, Left>(right));
}
// Integer operands are converted to their common type first, so EXPECT_LT(-1, 1u) fails: with
// 32-bit int it tests 4294967295 < 1. Other types use their own operator, which must exist for
// each relation tested.
GTEST_COMPAT_DEFINE_CMP_(LT, <)
GTEST_COMPAT_DEFINE_CMP_(LE, <=)
GTEST_COMPAT_DEFINE_CMP_(GT, >)
GTEST_COMPAT_DEFINE_CMP_(GE, >=)
#undef GTEST_COMPAT_DEFINE_CMP_

// The C-string comparisons; a null pointer equals only a null pointer.
AssertionResult CmpHelperSTREQ(const char* left_text, const char* right_text, const char* left,
                               const char* right);
// The endings STREQ, STRNE, STRCASEEQ and STRCASENE are pasted onto CmpHelper by the comparison
// macro, so these names have to match the macros' arguments.
AssertionResult CmpHelperSTRNE(const char* left_text, const char* right_text, const char* left,
                               const char* right);
AssertionResult CmpHelperSTRCASEEQ(const char* left_text, const char* right_text, const char* left,
                                   const char* right);
AssertionResult CmpHelperSTRCASENE(const char* left_text, const char* right_text, const char* left,
                                   const char* right);
// Wide strings share the names of the narrow ones and are picked by overload. The case-insensitive
// comparisons are declared for narrow strings only.
AssertionResult CmpHelperSTREQ(const char* left_text, const char* right_text, const wchar_t* left,
                               const wchar_t* right);
AssertionResult CmpHelperSTRNE(const char* left_text, const char* right_text, const wchar_t* left,
                               const wchar_t* right);

// Within 4 units in the last place; NaN equals nothing.
AssertionResult CmpHelperFloatingEQ(const char* left_text, const char* right_text, float left,
                                    float right);
// Units in the last place depend on the type, so float and double have separate overloads. The
// macros cast both sides to settle which one is called.
AssertionResult CmpHelperFloatingEQ(const char* left_text, const char* right_text, double left,
                                    double right);
// The tolerance has a text of its own, so that a failure can quote it as it was written.
AssertionResult DoubleNearPredFormat(const char* left_text, const char* right_text,
                                     const char* error_text, double left, double right,
                                     double abs_error);

// "PRED(V1, V2) evaluates to false, where" and each value.
GTEST_COMPAT_NODISCARD_ AssertionResult PredFailure(const char* pred_text,
                                                    std::initializer_list<const char*> texts,
                                                    std::initializer_list<std::string> values);

// `texts` and `values` run in parallel, one source text for each argument. Pred is deduced, so the
// bare name of an overloaded or template function does not work; a cast or a lambda does. The
// values are printed after the call, and only when the predicate was false.
template <class Pred, class... Values>
AssertionResult PredHelper(const char* pred_text, std::initializer_list<const char*> texts,
                           const Pred& pred, const Values&... values) {
    if (pred(values...)) {
        return AssertionSuccess();
    }
    return PredFailure(pred_text, texts, {PrintToString(values)...});
}

// What a thrown exception was, for the throws assertions.
void NoteCaughtException();
GTEST_COMPAT_NODISCARD_ std::string CaughtDescription();

// Called only while an exception is being handled; a suite built without
// exceptions (-fno-exceptions) must still compile this header, and has no
// exception to ask about.
template <class Exception>
bool CaughtIs() {
#if GTEST_HAS_EXCEPTIONS
    // A bare `throw` raises the current exception again so that its type can be tested by a catch
    // clause. A class derived from Exception therefore matches too. With no exception in flight,
    // the same `throw` would terminate the program.
    try {
        throw;
    } catch (const Exception&) {
        return true;
    } catch (...) {
        // Noted inside the handler, while the exception is still the current one. A match is not
        // noted.
        NoteCaughtException();
        return false;
    }
#else
    return false;
#endif
}

// Stands in as the exception type where an assertion names none. Nothing here throws it, so with
// EXPECT_ANY_THROW or EXPECT_NO_THROW a caught exception falls to the catch-all in CaughtIs and is
// noted.
struct NeverThrown {};

enum class Throws : std::uint8_t { Type, Any, Nothing };

GTEST_COMPAT_NODISCARD_ AssertionResult ThrowsResult(Throws expectation,
                                                     const ThrownOutcome& thrown,
                                                     const char* statement_text,
                                                     const char* type_text);

// Runs the statement and judges what it threw. CaughtIs<Exception> carries the expected type as a
// plain function, which lets RunCatching and ThrowsResult do without a template parameter for it.
template <class Exception, class Body>
AssertionResult ThrowsHelper(Throws expectation, Body&& body, const char* statement_text,
                             const char* type_text) {
    using Statement = std::remove_reference_t<Body>;
    // A lambda with captures cannot become a function pointer. The body's address therefore
    // travels as a void pointer, and a captureless lambda casts it back and calls it. The body
    // outlives the call, so the address stays valid.
    const ThrownOutcome thrown = RunCatching(
        [](void* context) { (*static_cast<Statement*>(context))(); }, &body, &CaughtIs<Exception>);
    return ThrowsResult(expectation, thrown, statement_text, type_text);
}

// Compares counts instead of testing for zero, so earlier fatal failures do not matter: 2 before
// and 2 after holds, 2 before and 3 after does not. A failure on another thread is not in this
// count.
template <class Body>
bool NoNewFatalFailure(Body&& body) {
    const int before = FatalFailureCount();
    body();
    return FatalFailureCount() == before;
}

}  // namespace internal
}  // namespace testing

// Two steps are needed because ## pastes its operands unexpanded. The outer macro expands
// __COUNTER__ to a number first; pasted directly, the name would contain the word itself.
#define GTEST_COMPAT_CONCAT_(a, b) a##b
#define GTEST_COMPAT_CONCAT(a, b) GTEST_COMPAT_CONCAT_(a, b)

// An assertion is one statement, safe as the body of an unbraced if/else.
#define GTEST_COMPAT_BLOCKER_ \
    switch (0)                \
    case 0:                   \
    default:

// Ends in an unfinished `Message()`, so that `<< "text"` written after the assertion continues the
// expression. `outcome` is an enumerator's bare name, and `text` may be a C string or a
// std::string.
#define GTEST_COMPAT_MESSAGE_(outcome, text)                                                     \
    ::testing::internal::AssertHelper(::testing::internal::Outcome::outcome, nullptr, 0, text) = \
        ::testing::Message()
// Passed by name as `on_failure`, as is the non-fatal one below. The `return` leaves the innermost
// function, so inside a lambda it ends the lambda, not the test.
#define GTEST_COMPAT_FATAL_(text) return GTEST_COMPAT_MESSAGE_(Fatal, text)
#define GTEST_COMPAT_NONFATAL_(text) GTEST_COMPAT_MESSAGE_(NonFatal, text)

// Declaring the result in the condition evaluates the expression once and keeps the result alive
// in the else branch, where its failure message is still read. The macro stops after the else, so
// the user's streamed text and semicolon complete it. The switch in front keeps an outer else from
// attaching to this if.
#define GTEST_COMPAT_ASSERT_(expression, on_failure)              \
    GTEST_COMPAT_BLOCKER_                                         \
    if (const ::testing::AssertionResult gtest_ar = (expression)) \
        ;                                                         \
    else                                                          \
        on_failure(gtest_ar.failure_message())

// `actual` and `expected` are the words false and true, turned into text for the message. Building
// an AssertionResult from the condition lets a function returning one pass its own explanation on
// to BoolFailure.
#define GTEST_COMPAT_BOOL_(condition, text, actual, expected, on_failure)                   \
    GTEST_COMPAT_BLOCKER_                                                                   \
    if (const ::testing::AssertionResult gtest_ar_ = ::testing::AssertionResult(condition)) \
        ;                                                                                   \
    else                                                                                    \
        on_failure(::testing::internal::BoolFailure(gtest_ar_, text, #actual, #expected))

#define EXPECT_TRUE(condition) \
    GTEST_COMPAT_BOOL_(condition, #condition, false, true, GTEST_COMPAT_NONFATAL_)
// The condition is negated for the test, but its text is quoted without the negation, and the
// message has true as actual and false as expected. The parentheses make the ! cover all of an
// expression such as a == b.
#define EXPECT_FALSE(condition) \
    GTEST_COMPAT_BOOL_(!(condition), #condition, true, false, GTEST_COMPAT_NONFATAL_)
#define ASSERT_TRUE(condition) \
    GTEST_COMPAT_BOOL_(condition, #condition, false, true, GTEST_COMPAT_FATAL_)
#define ASSERT_FALSE(condition) \
    GTEST_COMPAT_BOOL_(!(condition), #condition, true, false, GTEST_COMPAT_FATAL_)
// Longer names for the same assertions, for programs in which the short ones are taken.
#define GTEST_EXPECT_TRUE(condition) EXPECT_TRUE(condition)
#define GTEST_EXPECT_FALSE(condition) EXPECT_FALSE(condition)
#define GTEST_ASSERT_TRUE(condition) ASSERT_TRUE(condition)
#define GTEST_ASSERT_FALSE(condition) ASSERT_FALSE(condition)

// `name` is pasted onto CmpHelper: EQ calls CmpHelperEQ. The operands are turned into text one
// macro below EXPECT_EQ, so an operand that is itself a macro appears expanded in the failure.
#define GTEST_COMPAT_CMP_(name, left, right, on_failure)                                   \
    GTEST_COMPAT_ASSERT_(::testing::internal::CmpHelper##name(#left, #right, left, right), \
                         on_failure)

// In these twelve the suffix selects the relation and the last argument decides whether the
// function goes on. The operand order is kept, which matters for the ordering relations.
#define EXPECT_EQ(left, right) GTEST_COMPAT_CMP_(EQ, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_NE(left, right) GTEST_COMPAT_CMP_(NE, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_LT(left, right) GTEST_COMPAT_CMP_(LT, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_LE(left, right) GTEST_COMPAT_CMP_(LE, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_GT(left, right) GTEST_COMPAT_CMP_(GT, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_GE(left, right) GTEST_COMPAT_CMP_(GE, left, right, GTEST_COMPAT_NONFATAL_)
#define ASSERT_EQ(left, right) GTEST_COMPAT_CMP_(EQ, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_NE(left, right) GTEST_COMPAT_CMP_(NE, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_LT(left, right) GTEST_COMPAT_CMP_(LT, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_LE(left, right) GTEST_COMPAT_CMP_(LE, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_GT(left, right) GTEST_COMPAT_CMP_(GT, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_GE(left, right) GTEST_COMPAT_CMP_(GE, left, right, GTEST_COMPAT_FATAL_)
#define GTEST_ASSERT_EQ(left, right) ASSERT_EQ(left, right)
#define GTEST_ASSERT_NE(left, right) ASSERT_NE(left, right)
#define GTEST_ASSERT_LT(left, right) ASSERT_LT(left, right)
#define GTEST_ASSERT_LE(left, right) ASSERT_LE(left, right)
#define GTEST_ASSERT_GT(left, right) ASSERT_GT(left, right)
#define GTEST_ASSERT_GE(left, right) ASSERT_GE(left, right)

// The string comparisons go through the same macro because their helpers take the same arguments
// in the same order: two texts, then two values. The contents are compared here, whereas EXPECT_EQ
// on two character pointers compares addresses.
#define EXPECT_STREQ(left, right) GTEST_COMPAT_CMP_(STREQ, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_STRNE(left, right) GTEST_COMPAT_CMP_(STRNE, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_STRCASEEQ(left, right) \
    GTEST_COMPAT_CMP_(STRCASEEQ, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_STRCASENE(left, right) \
    GTEST_COMPAT_CMP_(STRCASENE, left, right, GTEST_COMPAT_NONFATAL_)
#define ASSERT_STREQ(left, right) GTEST_COMPAT_CMP_(STREQ, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_STRNE(left, right) GTEST_COMPAT_CMP_(STRNE, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_STRCASEEQ(left, right) GTEST_COMPAT_CMP_(STRCASEEQ, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_STRCASENE(left, right) GTEST_COMPAT_CMP_(STRCASENE, left, right, GTEST_COMPAT_FATAL_)

// The casts come before the comparison, so EXPECT_FLOAT_EQ(0.1, 0.1f) passes: the double 0.1 is
// rounded to the same float. As doubles the two differ by about 1.5e-9, far more than 4 units in
// the last place.
#define GTEST_COMPAT_FLOATING_(type, left, right, on_failure)                                   \
    GTEST_COMPAT_ASSERT_(::testing::internal::CmpHelperFloatingEQ(                              \
                             #left, #right, static_cast<type>(left), static_cast<type>(right)), \
                         on_failure)
#define EXPECT_FLOAT_EQ(left, right) \
    GTEST_COMPAT_FLOATING_(float, left, right, GTEST_COMPAT_NONFATAL_)
#define EXPECT_DOUBLE_EQ(left, right) \
    GTEST_COMPAT_FLOATING_(double, left, right, GTEST_COMPAT_NONFATAL_)
#define ASSERT_FLOAT_EQ(left, right) GTEST_COMPAT_FLOATING_(float, left, right, GTEST_COMPAT_FATAL_)
#define ASSERT_DOUBLE_EQ(left, right) \
    GTEST_COMPAT_FLOATING_(double, left, right, GTEST_COMPAT_FATAL_)
// All three values are converted to double, whatever their types, so an integer beyond 2^53 may be
// rounded before it is compared.
#define GTEST_COMPAT_NEAR_(left, right, abs_error, on_failure)                            \
    GTEST_COMPAT_ASSERT_(::testing::internal::DoubleNearPredFormat(                       \
                             #left, #right, #abs_error, static_cast<double>(left),        \
                             static_cast<double>(right), static_cast<double>(abs_error)), \
                         on_failure)
#define EXPECT_NEAR(left, right, abs_error) \
    GTEST_COMPAT_NEAR_(left, right, abs_error, GTEST_COMPAT_NONFATAL_)
#define ASSERT_NEAR(left, right, abs_error) \
    GTEST_COMPAT_NEAR_(left, right, abs_error, GTEST_COMPAT_FATAL_)

// The statement becomes the body of a lambda capturing by reference, so it can change the test's
// variables, but a `return` in it ends only the lambda. `expectation` is a bare enumerator of
// Throws.
#define GTEST_COMPAT_THROWS_(expectation, type, statement, type_text, on_failure)                 \
    GTEST_COMPAT_ASSERT_(                                                                         \
        ::testing::internal::ThrowsHelper<type>(                                                  \
            ::testing::internal::Throws::expectation, [&] { statement; }, #statement, type_text), \
        on_failure)
// Passes the type twice, once as the template argument to catch and once as the text for the
// message.
#define EXPECT_THROW(statement, type) \
    GTEST_COMPAT_THROWS_(Type, type, statement, #type, GTEST_COMPAT_NONFATAL_)
#define ASSERT_THROW(statement, type) \
    GTEST_COMPAT_THROWS_(Type, type, statement, #type, GTEST_COMPAT_FATAL_)
// No particular type is expected, so the type text is empty.
#define EXPECT_ANY_THROW(statement)                                            \
    GTEST_COMPAT_THROWS_(Any, ::testing::internal::NeverThrown, statement, "", \
                         GTEST_COMPAT_NONFATAL_)
#define ASSERT_ANY_THROW(statement) \
    GTEST_COMPAT_THROWS_(Any, ::testing::internal::NeverThrown, statement, "", GTEST_COMPAT_FATAL_)
#define EXPECT_NO_THROW(statement)                                                 \
    GTEST_COMPAT_THROWS_(Nothing, ::testing::internal::NeverThrown, statement, "", \
                         GTEST_COMPAT_NONFATAL_)
#define ASSERT_NO_THROW(statement)                                                 \
    GTEST_COMPAT_THROWS_(Nothing, ::testing::internal::NeverThrown, statement, "", \
                         GTEST_COMPAT_FATAL_)

// The predicate assertions, PRED1..PRED5 and PRED_FORMAT1..PRED_FORMAT5.
#define GTEST_COMPAT_PRED_(pred, on_failure, texts, ...)                                          \
    GTEST_COMPAT_ASSERT_(                                                                         \
        ::testing::internal::PredHelper(#pred, {GTEST_COMPAT_UNPAREN_ texts}, pred, __VA_ARGS__), \
        on_failure)
// The texts reach GTEST_COMPAT_PRED_ as one parenthesized argument, since their commas would
// otherwise split it. Placed before that argument, this macro strips the parentheses: ("a", "b")
// becomes "a", "b" inside the braces.
#define GTEST_COMPAT_UNPAREN_(...) __VA_ARGS__
// Each form lists its arguments twice, as texts in parentheses and as values at the end. The two
// lists must agree in number and order, or a failure would label values wrongly.
#define EXPECT_PRED1(pred, v1) GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_NONFATAL_, (#v1), v1)
#define EXPECT_PRED2(pred, v1, v2) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_NONFATAL_, (#v1, #v2), v1, v2)
#define EXPECT_PRED3(pred, v1, v2, v3) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_NONFATAL_, (#v1, #v2, #v3), v1, v2, v3)
#define EXPECT_PRED4(pred, v1, v2, v3, v4) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_NONFATAL_, (#v1, #v2, #v3, #v4), v1, v2, v3, v4)
#define EXPECT_PRED5(pred, v1, v2, v3, v4, v5) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_NONFATAL_, (#v1, #v2, #v3, #v4, #v5), v1, v2, v3, v4, v5)
#define ASSERT_PRED1(pred, v1) GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_FATAL_, (#v1), v1)
#define ASSERT_PRED2(pred, v1, v2) GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_FATAL_, (#v1, #v2), v1, v2)
#define ASSERT_PRED3(pred, v1, v2, v3) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_FATAL_, (#v1, #v2, #v3), v1, v2, v3)
#define ASSERT_PRED4(pred, v1, v2, v3, v4) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_FATAL_, (#v1, #v2, #v3, #v4), v1, v2, v3, v4)
#define ASSERT_PRED5(pred, v1, v2, v3, v4, v5) \
    GTEST_COMPAT_PRED_(pred, GTEST_COMPAT_FATAL_, (#v1, #v2, #v3, #v4, #v5), v1, v2, v3, v4, v5)

// Here `format` is the caller's own function: it receives the argument texts, then the values, and
// returns the AssertionResult. PredHelper is not involved, so the failure message is whatever that
// function supplies.
#define EXPECT_PRED_FORMAT1(format, v1) \
    GTEST_COMPAT_ASSERT_(format(#v1, v1), GTEST_COMPAT_NONFATAL_)
#define EXPECT_PRED_FORMAT2(format, v1, v2) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, v1, v2), GTEST_COMPAT_NONFATAL_)
#define EXPECT_PRED_FORMAT3(format, v1, v2, v3) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, #v3, v1, v2, v3), GTEST_COMPAT_NONFATAL_)
#define EXPECT_PRED_FORMAT4(format, v1, v2, v3, v4) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, #v3, #v4, v1, v2, v3, v4), GTEST_COMPAT_NONFATAL_)
#define EXPECT_PRED_FORMAT5(format, v1, v2, v3, v4, v5)                       \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, #v3, #v4, #v5, v1, v2, v3, v4, v5), \
                         GTEST_COMPAT_NONFATAL_)
#define ASSERT_PRED_FORMAT1(format, v1) GTEST_COMPAT_ASSERT_(format(#v1, v1), GTEST_COMPAT_FATAL_)
#define ASSERT_PRED_FORMAT2(format, v1, v2) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, v1, v2), GTEST_COMPAT_FATAL_)
#define ASSERT_PRED_FORMAT3(format, v1, v2, v3) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, #v3, v1, v2, v3), GTEST_COMPAT_FATAL_)
#define ASSERT_PRED_FORMAT4(format, v1, v2, v3, v4) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, #v3, #v4, v1, v2, v3, v4), GTEST_COMPAT_FATAL_)
#define ASSERT_PRED_FORMAT5(format, v1, v2, v3, v4, v5) \
    GTEST_COMPAT_ASSERT_(format(#v1, #v2, #v3, #v4, #v5, v1, v2, v3, v4, v5), GTEST_COMPAT_FATAL_)

// The message is one literal, joined by the compiler from the fixed parts and the statement's
// text. The statement's own failures are still reported; this one is added after them.
#define GTEST_COMPAT_NO_FATAL_(statement, on_failure)                              \
    GTEST_COMPAT_BLOCKER_                                                          \
    if (::testing::internal::NoNewFatalFailure([&] { statement; }))                \
        ;                                                                          \
    else                                                                           \
        on_failure("Expected: " #statement                                         \
                   " doesn't generate new fatal failures in the current thread.\n" \
                   "  Actual: it does.")
#define EXPECT_NO_FATAL_FAILURE(statement) GTEST_COMPAT_NO_FATAL_(statement, GTEST_COMPAT_NONFATAL_)
// A fatal assertion in the statement returns only from the lambda or the helper it is written in.
// This form then returns from the calling function as well, so the test does not go on after a
// failed helper.
#define ASSERT_NO_FATAL_FAILURE(statement) GTEST_COMPAT_NO_FATAL_(statement, GTEST_COMPAT_FATAL_)

// Explicit outcomes.
#define GTEST_FAIL() GTEST_COMPAT_FATAL_("Failed")
#define FAIL() GTEST_FAIL()
// Records a failure and continues, so unlike FAIL it can be used in a function that returns a
// value.
#define ADD_FAILURE() GTEST_COMPAT_NONFATAL_("Failed")
// Gives the helper an explicit file and line, where the other macros pass nullptr and 0, so a
// helper can blame the position of its caller or of a data file.
#define ADD_FAILURE_AT(file, line)                                                        \
    ::testing::internal::AssertHelper(::testing::internal::Outcome::NonFatal, file, line, \
                                      "Failed") = ::testing::Message()
#define GTEST_FAIL_AT(file, line)                                                             \
    return ::testing::internal::AssertHelper(::testing::internal::Outcome::Fatal, file, line, \
                                             "Failed") = ::testing::Message()
// Goes through the same helper as a failure, so a message may be streamed after it. It has no
// `return`, and the test continues.
#define GTEST_SUCCEED() GTEST_COMPAT_MESSAGE_(Success, "Succeeded")
#define SUCCEED() GTEST_SUCCEED()
// Ends the test (or the set-up it is written in) as skipped, unless it has
// failed already.
#define GTEST_SKIP() return GTEST_COMPAT_MESSAGE_(Skip, "Skipped")

// A line naming a position and a message on every failure reported on this
// thread while the trace lives.
namespace testing {
namespace internal {
GTEST_COMPAT_NODISCARD_ std::string TraceText(const char* file, int line, const Message& message);
}  // namespace internal

// Opens a trace when constructed and closes it when destroyed, which also covers leaving the block
// early through a fatal assertion's return. It has to stay on the thread that created it, as
// traces belong to a thread.
class ScopedTrace {
public:
    // The message is streamed into a Message, so a value of any streamable type can be given, not
    // just text.
    template <class T>
    ScopedTrace(const char* file, int line, const T& message)
        : scope_(internal::OpenTrace(file, line, Message() << message)) {}
    // A copy would hold the same scope pointer, and the scope would be closed twice.
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;
    ~ScopedTrace() { internal::CloseTrace(scope_); }

private:
    internal::TraceScope* scope_;
};
}  // namespace testing
// The counter gives each trace its own variable name, so several can stand in one block, even on
// one line. The object must be named: a temporary would close its trace at the end of the
// statement. Inside a loop body, the trace ends with each iteration.
#define SCOPED_TRACE(message)                                                    \
    const ::testing::ScopedTrace GTEST_COMPAT_CONCAT(gtest_trace_, __COUNTER__)( \
        __FILE__, __LINE__, (message))
