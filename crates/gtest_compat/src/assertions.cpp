// What the assertions report, in GoogleTest's wording: the explanation
// first, then the values, then the user's message.

#include <gtest/internal/assertions.h>
#include <strings.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <harness/check.hpp>

#include "bridge.hpp"
#include "run_model.hpp"
#include "test_state.hpp"

namespace testing {

// Comparison helpers here take the source text of their operands along with the values, and return
// an AssertionResult: a plain success, or a failure that already carries its finished explanation.
// Shared formatters such as EqFailure and OpFailure join text and values, so checks of one kind
// read alike. AssertHelper's assignment is where an outcome reaches the run: it adds the user's
// streamed message, then notifies a test part, marks the test skipped or reports a failure.
// Exception checks go through a per-thread record, which NoteCaughtException has to fill inside a
// catch handler before ThrowsResult describes it on that thread.
AssertionResult AssertionSuccess() {
    return AssertionResult(true);
}
AssertionResult AssertionFailure() {
    return AssertionResult(false);
}
AssertionResult AssertionFailure(const Message& message) {
    return AssertionFailure() << message;
}

Message::Message() : stream_(std::make_unique<std::ostringstream>()) {}
// Opening at the end (ate) makes later output append. Without it, a copy of "abc" given "X" would
// read "Xbc". Only the text is copied; formatting flags set on the other stream are not.
Message::Message(const Message& other)
    : stream_(std::make_unique<std::ostringstream>(other.GetString(), std::ios_base::ate)) {}
Message::~Message() = default;

// Manipulators such as std::endl are function templates, so they need a parameter of this exact
// type for the compiler to pick an instance.
Message& Message::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    *stream_ << manipulator;
    return *this;
}

Message& Message::Append(internal::TextView text) {
    *stream_ << std::string_view(text);
    return *this;
}

std::string Message::GetString() const {
    return stream_->str();
}

// Each copy owns its own text. A result without a message stays without one, so no empty string is
// allocated for it.
AssertionResult::AssertionResult(const AssertionResult& other)
    : success_(other.success_),
      message_(other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr) {}
AssertionResult::AssertionResult(AssertionResult&&) noexcept = default;
AssertionResult::~AssertionResult() = default;

namespace internal {
namespace {

// A file name an assertion was given, kept for as long as the program runs,
// as a reported position's must be: the caller's may be a temporary.
const char* KeptFileName(const char* file) {
    static std::mutex mutex;
    // Nodes of a std::set do not move when others are added and nothing is erased here, so a
    // pointer handed out earlier stays valid. A name seen before yields the pointer already
    // stored, so the set grows only with distinct names.
    static std::set<std::string, std::less<>> names;
    const std::scoped_lock lock(mutex);
    return names.emplace(file).first->c_str();
}

}  // namespace

// Assignment binds looser than <<, so everything streamed into the Message on the right is
// collected before this runs.
void AssertHelper::operator=(const Message& message) const {
    const std::string user = message.GetString();
    TestState& state = CurrentState();
    switch (outcome_) {
        case Outcome::Success: {
            std::string text = text_;
            if (!user.empty()) {
                text.append("\n").append(user);
            }
            NotifyTestPart(TestPartResult(TestPartResult::kSuccess, where_.file,
                                          static_cast<int>(where_.line), text.c_str()));
            return;
        }
        case Outcome::Skip:
            // A position given by the assertion wins over the captured one, and is stored as
            // "file:line". The name needs no KeptFileName here, because the state gets a new
            // string and TestPartResult copies the name into its own.
            state.skip_position =
                file_ != nullptr ? std::string(file_) + ":" + std::to_string(line_)
                                 : std::string(where_.file) + ":" + std::to_string(where_.line);
            state.skipped = true;
            state.skip_message = user;
            NotifyTestPart(TestPartResult(
                TestPartResult::kSkip, file_ != nullptr ? file_ : where_.file,
                file_ != nullptr ? line_ : static_cast<int>(where_.line), user.c_str()));
            return;
        // Both kinds of failure share this path and differ only in the flag passed to
        // ReportFailure.
        case Outcome::NonFatal:
        case Outcome::Fatal: {
            std::string text = text_;
            if (!user.empty()) {
                text.append("\n").append(user);
            }
            // A position the assertion names (ADD_FAILURE_AT) is where the
            // failure is reported.
            const SourcePoint where =
                file_ != nullptr
                    ? SourcePoint{KeptFileName(file_), static_cast<std::uint32_t>(line_), 0}
                    : where_;
            ReportFailure(outcome_ == Outcome::Fatal, text, where);
            return;
        }
    }
}

// With the text "f(x)", actual "false", expected "true" and the message "why", this gives "Value
// of: f(x)", "  Actual: false (why)" and "Expected: true" on three lines. An empty message leaves
// out the parentheses.
std::string BoolFailure(const AssertionResult& result, const char* text, const char* actual,
                        const char* expected) {
    std::string out = "Value of: ";
    out.append(text).append("\n  Actual: ").append(actual);
    if (*result.message() != '\0') {
        out.append(" (").append(result.message()).append(")");
    }
    out.append("\nExpected: ").append(expected);
    return out;
}

AssertionResult EqFailure(const char* left_text, const char* right_text, const std::string& left,
                          const std::string& right, bool ignoring_case) {
    std::string out = "Expected equality of these values:";
    for (const auto& [text, value] : {std::pair(left_text, &left), std::pair(right_text, &right)}) {
        out.append("\n  ").append(text);
        // A literal prints as it is written, so repeating it would add nothing. Comparing 5 with
        // n, where n is 3, lists "5" alone, but "n" followed by "Which is: 3".
        if (*value != text) {
            out.append("\n    Which is: ").append(*value);
        }
    }
    if (ignoring_case) {
        out += "\nIgnoring case";
    }
    return AssertionFailure() << out;
}

AssertionResult OpFailure(const char* left_text, const char* right_text, const char* op,
                          const std::string& left, const std::string& right) {
    return AssertionFailure() << "Expected: (" << left_text << ") " << op << " (" << right_text
                              << "), actual: " << left << " vs " << right;
}

namespace {

// A null pointer equals only another null pointer, so null and "" differ. The test has to come
// first, as strcmp and strcasecmp may not be given null.
bool SameText(const char* left, const char* right, bool ignoring_case) {
    if (left == nullptr || right == nullptr) {
        return left == right;
    }
    return (ignoring_case ? ::strcasecmp(left, right) : std::strcmp(left, right)) == 0;
}

bool SameText(const wchar_t* left, const wchar_t* right) {
    if (left == nullptr || right == nullptr) {
        return left == right;
    }
    return std::wcscmp(left, right) == 0;
}

}  // namespace

AssertionResult CmpHelperSTREQ(const char* left_text, const char* right_text, const char* left,
                               const char* right) {
    if (SameText(left, right, false)) {
        return AssertionSuccess();
    }
    return EqFailure(left_text, right_text, PrintToString(left), PrintToString(right), false);
}

// Passing true to both calls keeps the comparison and the "Ignoring case" line of the failure in
// step.
AssertionResult CmpHelperSTRCASEEQ(const char* left_text, const char* right_text, const char* left,
                                   const char* right) {
    if (SameText(left, right, true)) {
        return AssertionSuccess();
    }
    return EqFailure(left_text, right_text, PrintToString(left), PrintToString(right), true);
}

// Null against any string passes, while two nulls count as equal and fail.
AssertionResult CmpHelperSTRNE(const char* left_text, const char* right_text, const char* left,
                               const char* right) {
    if (!SameText(left, right, false)) {
        return AssertionSuccess();
    }
    return OpFailure(left_text, right_text, "!=", PrintToString(left), PrintToString(right));
}

AssertionResult CmpHelperSTRCASENE(const char* left_text, const char* right_text, const char* left,
                                   const char* right) {
    if (!SameText(left, right, true)) {
        return AssertionSuccess();
    }
    // Written out rather than left to OpFailure, which has no place for "(ignoring case)" between
    // the expressions and the values.
    return AssertionFailure() << "Expected: (" << left_text << ") != (" << right_text
                              << ") (ignoring case), actual: " << PrintToString(left) << " vs "
                              << PrintToString(right);
}

AssertionResult CmpHelperSTREQ(const char* left_text, const char* right_text, const wchar_t* left,
                               const wchar_t* right) {
    if (SameText(left, right)) {
        return AssertionSuccess();
    }
    return EqFailure(left_text, right_text, PrintToString(left), PrintToString(right), false);
}

AssertionResult CmpHelperSTRNE(const char* left_text, const char* right_text, const wchar_t* left,
                               const wchar_t* right) {
    if (!SameText(left, right)) {
        return AssertionSuccess();
    }
    return OpFailure(left_text, right_text, "!=", PrintToString(left), PrintToString(right));
}

namespace {

// The distance in units in the last place, with both signs on one line of
// integers (sign and magnitude to biased).
template <class Bits, class Floating>
Bits BiasedBits(Floating value) {
    // Bits must be an unsigned integer of the same size as Floating: bit_cast demands equal sizes,
    // and the arithmetic below relies on unsigned wrapping.
    const Bits bits = std::bit_cast<Bits>(value);
    constexpr Bits kSign = Bits(1) << (sizeof(Bits) * 8 - 1);
    // Negative values are mirrored below the midpoint and positive ones placed above it. For a
    // 32-bit float, +0.0 (0x00000000) and -0.0 (0x80000000) both become 0x80000000, so they
    // compare equal. The smallest positive value becomes 0x80000001 and the smallest negative one
    // 0x7FFFFFFF, two steps apart.
    return (bits & kSign) != 0 ? static_cast<Bits>(~bits + 1) : static_cast<Bits>(bits | kSign);
}

template <class Bits, class Floating>
bool AlmostEqual(Floating left, Floating right) {
    constexpr Bits kMaxUlps = 4;
    // NaN must be ruled out by hand, since two NaNs with the same bits would otherwise be at
    // distance 0 and pass.
    if (std::isnan(left) || std::isnan(right)) {
        return false;
    }
    const Bits a = BiasedBits<Bits>(left);
    const Bits b = BiasedBits<Bits>(right);
    // The smaller is taken from the larger because an unsigned difference the other way would wrap
    // to a huge number. From 1.0f (0x3F800000), 0x3F800004 still passes and 0x3F800005 does not.
    return (a >= b ? a - b : b - a) <= kMaxUlps;
}

template <class Floating>
std::string Precise(Floating value) {
    std::ostringstream os;
    PrintPreciseTo(value, &os);
    return std::move(os).str();
}

}  // namespace

AssertionResult CmpHelperFloatingEQ(const char* left_text, const char* right_text, float left,
                                    float right) {
    // The template argument fixes the integer width: 32 bits for float here, 64 for double below.
    if (AlmostEqual<std::uint32_t>(left, right)) {
        return AssertionSuccess();
    }
    return EqFailure(left_text, right_text, Precise(left), Precise(right), false);
}

AssertionResult CmpHelperFloatingEQ(const char* left_text, const char* right_text, double left,
                                    double right) {
    if (AlmostEqual<std::uint64_t>(left, right)) {
        return AssertionSuccess();
    }
    return EqFailure(left_text, right_text, Precise(left), Precise(right), false);
}

namespace {

template <class Bits, class Floating>
AssertionResult FloatingLE(const char* left_text, const char* right_text, Floating left,
                           Floating right) {
    // The second test lets left exceed right by up to four units in the last place. With a NaN on
    // either side both tests are false, so the check fails.
    if (left < right || AlmostEqual<Bits>(left, right)) {
        return AssertionSuccess();
    }
    // Two digits past what the type always holds: fewer than the equality
    // checks show, as GoogleTest prints these.
    constexpr int kDigits = std::numeric_limits<Floating>::digits10 + 2;
    // The digit count comes to 6 + 2 = 8 for float and 15 + 2 = 17 for double.
    std::ostringstream actual;
    PrintFloatingTo(left, kDigits, &actual);
    actual << " vs ";
    PrintFloatingTo(right, kDigits, &actual);
    return AssertionFailure() << "Expected: (" << left_text << ") <= (" << right_text << ")\n"
                              << "  Actual: " << std::move(actual).str();
}

}  // namespace

}  // namespace internal

AssertionResult FloatLE(const char* left_text, const char* right_text, float left, float right) {
    return internal::FloatingLE<std::uint32_t>(left_text, right_text, left, right);
}

AssertionResult DoubleLE(const char* left_text, const char* right_text, double left, double right) {
    return internal::FloatingLE<std::uint64_t>(left_text, right_text, left, right);
}

namespace internal {

namespace {

// The distance from the smaller of two magnitudes to the next double above
// it: a tolerance under it can only pass values that are equal. NaN when a
// value is NaN or both are infinite, which no tolerance is under.
double SpacingNear(double left, double right) {
    // std::fmin ignores a NaN when the other argument is a number, so without this test a NaN
    // operand would go unnoticed.
    if (std::isnan(left) || std::isnan(right)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double magnitude = std::fmin(std::fabs(left), std::fabs(right));
    // For 1.0 and 3.0 the magnitude is 1.0 and the result about 2.2e-16. When one value is
    // infinite, fmin picks the finite one; when both are, infinity minus infinity gives the NaN.
    return std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
}

// A positive tolerance finer than the doubles where the values lie makes the
// check an exact comparison, which the failure names instead of the
// tolerance it could not honour.
AssertionResult ExactNearFailure(const char* left_text, const char* right_text,
                                 const char* error_text, double left, double right,
                                 double abs_error, double spacing) {
    return AssertionFailure()
           << "The difference between " << left_text << " and " << right_text << " is "
           << Precise(std::fabs(left - right)) << ", where\n"
           << left_text << " evaluates to " << Precise(left) << ",\n"
           << right_text << " evaluates to " << Precise(right) << ".\nThe abs_error parameter "
           << error_text << " evaluates to " << Precise(abs_error)
           << " which is smaller than the minimum distance between doubles for numbers of this "
              "magnitude which is "
           << Precise(spacing)
           << ", thus making this EXPECT_NEAR check equivalent to EXPECT_EQUAL. Consider using "
              "EXPECT_DOUBLE_EQ instead.";
}

}  // namespace

AssertionResult DoubleNearPredFormat(const char* left_text, const char* right_text,
                                     const char* error_text, double left, double right,
                                     double abs_error) {
    const double difference = std::fabs(left - right);
    // If either value is NaN the difference is NaN, this comparison is false and the check fails.
    if (difference <= abs_error) {
        return AssertionSuccess();
    }
    const double spacing = SpacingNear(left, right);
    // A tolerance of 0 asks for an exact match outright, so it gets the ordinary message, as does
    // a NaN spacing, which compares false. For 1e16 and 1e16 + 2 with a tolerance of 0.5, the
    // difference is 2 and so is the spacing; 0.5 < 2 selects the exact-comparison text.
    if (abs_error > 0 && abs_error < spacing) {
        return ExactNearFailure(left_text, right_text, error_text, left, right, abs_error, spacing);
    }
    return AssertionFailure() << "The difference between " << left_text << " and " << right_text
                              << " is " << Precise(difference) << ", which exceeds " << error_text
                              << ", where\n"
                              << left_text << " evaluates to " << Precise(left) << ",\n"
                              << right_text << " evaluates to " << Precise(right) << ", and\n"
                              << error_text << " evaluates to " << Precise(abs_error) << ".";
}

// For a predicate IsEven with the text "n" and the value "3", the result is "IsEven(n) evaluates
// to false, where", then "n evaluates to 3" on its own line.
AssertionResult PredFailure(const char* pred_text, std::initializer_list<const char*> texts,
                            std::initializer_list<std::string> values) {
    std::string out = pred_text;
    out += '(';
    bool first = true;
    for (const char* text : texts) {
        out.append(first ? "" : ", ").append(text);
        first = false;
    }
    out += ") evaluates to false, where";
    // Values are stepped through alongside the texts with no bound of their own, so a caller must
    // pass at least as many values as texts, in the same order.
    const std::string* value = values.begin();
    for (const char* text : texts) {
        out.append("\n").append(text).append(" evaluates to ").append(*value++);
    }
    return AssertionFailure() << out;
}

namespace {
// One record per thread, overwritten by each NoteCaughtException, so threads that catch at the
// same time do not mix descriptions.
thread_local CaughtException t_caught;
}  // namespace

void NoteCaughtException() {
    // Clearing first keeps the type and text of an earlier exception from surviving into this
    // record.
    t_caught = {};
    try {
        // Rethrowing the exception being handled is how its type is found out here. With none
        // being handled, a bare throw ends the program through std::terminate.
        throw;
    } catch (const std::exception& error) {
        t_caught.is_std = true;
        // typeid of a reference to a polymorphic class gives the dynamic type, so a
        // std::runtime_error is named as such and not as std::exception.
        t_caught.type = TypeName(typeid(error));
        t_caught.what = error.what();
    } catch (...) {
        // Not a std::exception: nothing to describe.
        t_caught.is_std = false;
    }
}

// The reference is to the calling thread's record, so its contents change with that thread's next
// NoteCaughtException.
const CaughtException& LastCaught() {
    return t_caught;
}

// An empty string means the exception was not a std::exception, and ThrowsResult tests for that.
// Otherwise the form is: std::runtime_error with description "boom".
std::string CaughtDescription() {
    if (!t_caught.is_std) {
        return {};
    }
    return t_caught.type + " with description \"" + t_caught.what + "\"";
}

AssertionResult ThrowsResult(Throws expectation, const ThrownOutcome& thrown,
                             const char* statement_text, const char* type_text) {
    switch (expectation) {
        case Throws::Type:
            if (thrown.threw && thrown.matched) {
                return AssertionSuccess();
            } else {
                // Three endings are possible: nothing was thrown, something without a description
                // was, or a std::exception was, which is then named with its text.
                std::string actual = "it throws nothing.";
                if (thrown.threw) {
                    const std::string description = CaughtDescription();
                    actual = description.empty() ? "it throws a different type."
                                                 : "it throws " + description + ".";
                }
                return AssertionFailure()
                       << "Expected: " << statement_text << " throws an exception of type "
                       << type_text << ".\n  Actual: " << actual;
            }
        case Throws::Any:
            if (thrown.threw) {
                return AssertionSuccess();
            }
            return AssertionFailure() << "Expected: " << statement_text
                                      << " throws an exception.\n  Actual: it doesn't.";
        case Throws::Nothing:
            if (!thrown.threw) {
                return AssertionSuccess();
            } else {
                // The space is added together with the description, so an exception without one
                // still reads "it throws." with no gap before the full stop.
                const std::string description = CaughtDescription();
                return AssertionFailure() << "Expected: " << statement_text
                                          << " doesn't throw an exception.\n  Actual: it throws"
                                          << (description.empty() ? "" : " " + description) << ".";
            }
    }
    // Every case above returns, so only a value outside the three enumerators gets here, and it
    // counts as a failure.
    return AssertionFailure();
}

// Gives, for example, "a.cpp:12: message". The file must not be null, since a std::string cannot
// be built from a null pointer.
std::string TraceText(const char* file, int line, const Message& message) {
    return std::string(file) + ":" + std::to_string(line) + ": " + message.GetString();
}

}  // namespace internal
}  // namespace testing
