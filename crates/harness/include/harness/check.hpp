#pragma once

// Checks for test functions, in two severities.
//
// A fatal check (check, check_eq, require, fail and the HARNESS_CHECK
// macros) ends the running test at once: it writes a failure report to the
// test's standard error (captured by the harness unless capture is off),
// records the failure on the test, and unwinds to the harness, which reports
// the test as failed and goes on with the others. The failure is recorded
// before the unwinding, so a test that catches the unwinding (catch (...))
// still fails.
//
// A non-fatal check (add_failure and the HARNESS_EXPECT macros) writes the
// same report and records the failure, and the test goes on; it fails when
// it ends, with every recorded failure in order.
//
// Each report ends with the lines of the open Context scopes. Checks count
// on the thread that runs the test; on a thread the test started itself, a
// non-fatal check only writes its report.

#include <concepts>
#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <harness/detail/concat.hpp>
#include <harness/detail/source_position.hpp>
#include <harness/render.hpp>

namespace harness {

// Ends the running test as failed with `message`, reported at `where`.
// Outside a test run by the harness the report names the thread "<unnamed>".
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

// Records `message` as a failure of the running test, reported at `where`,
// and returns: the test goes on and fails when it ends.
void add_failure(std::string_view message,
                 std::source_location where = std::source_location::current());

namespace detail {

enum class Severity : std::uint8_t {
    Fatal,     // fail: the test ends here
    NonFatal,  // add_failure: the test goes on
};

enum class Comparison : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// "assertion failed: LEFT_TEXT < RIGHT_TEXT" (or, without texts, "assertion
// failed: left must be less than right"), then "  left: " and " right: "
// with the rendered values, each on its own line.
[[nodiscard]] std::string comparison_message(Comparison comparison, std::string_view left_text,
                                             std::string_view right_text, std::string_view left,
                                             std::string_view right);

void report_failure(Severity severity, std::string_view message, std::source_location where);
void report_failure_at(Severity severity, std::string_view message, const SourcePosition& where);

// Integers compare by value whatever their signedness (-1 < 1u holds), so a
// check never warns about, or gets wrong, a comparison of mixed integers.
template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                       !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <Comparison comparison, class Left, class Right>
[[nodiscard]] bool holds(const Left& left, const Right& right) {
    constexpr bool kIntegers = PlainInteger<Left> && PlainInteger<Right>;
    if constexpr (comparison == Comparison::Equal) {
        if constexpr (kIntegers) {
            return std::cmp_equal(left, right);
        } else {
            return static_cast<bool>(left == right);
        }
    } else if constexpr (comparison == Comparison::NotEqual) {
        if constexpr (kIntegers) {
            return std::cmp_not_equal(left, right);
        } else {
            return static_cast<bool>(left != right);
        }
    } else if constexpr (comparison == Comparison::Less) {
        if constexpr (kIntegers) {
            return std::cmp_less(left, right);
        } else {
            return static_cast<bool>(left < right);
        }
    } else if constexpr (comparison == Comparison::LessEqual) {
        if constexpr (kIntegers) {
            return std::cmp_less_equal(left, right);
        } else {
            return static_cast<bool>(left <= right);
        }
    } else if constexpr (comparison == Comparison::Greater) {
        if constexpr (kIntegers) {
            return std::cmp_greater(left, right);
        } else {
            return static_cast<bool>(left > right);
        }
    } else {
        if constexpr (kIntegers) {
            return std::cmp_greater_equal(left, right);
        } else {
            return static_cast<bool>(left >= right);
        }
    }
}

// What running an expression that may throw came to.
struct Thrown {
    bool threw = false;
    // The exception was of the type asked for (always true without one).
    bool matched = false;
    // The exception's type and, for a std::exception, its quoted what().
    std::string description;
};

// Runs `body(context)`, catching what it throws; `matches`, called inside
// the handler, says whether the exception is of the type asked for. A
// failed check or a skip inside the body is never caught: it goes on to
// the harness.
[[nodiscard]] Thrown run_catching(void (*body)(void*), void* context, bool (*matches)());

template <class Exception>
bool current_exception_is() {
    try {
        throw;
    } catch (const Exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline bool any_exception() {
    return true;
}

template <class Body>
[[nodiscard]] Thrown catch_thrown(Body& body, bool (*matches)()) {
    return run_catching([](void* context) { (*static_cast<Body*>(context))(); }, &body, matches);
}

enum class Throws : std::uint8_t { Any, Type, Nothing };

// The throws checks behind the HARNESS_CHECK_THROWS* and HARNESS_EXPECT_THROWS*
// macros: `expression_text` and `type_text` as written. Returns whether the
// check held.
bool check_throws(Severity severity, Throws expectation, const Thrown& thrown,
                  std::string_view expression_text, std::string_view type_text,
                  std::source_location where);

}  // namespace detail

// Plain check: fails with "assertion failed: " followed by `condition_text`.
// HARNESS_CHECK below passes the condition's own source text.
inline void check(bool condition, std::string_view condition_text,
                  std::source_location where = std::source_location::current()) {
    if (!condition) [[unlikely]] {
        fail(std::string("assertion failed: ").append(condition_text), where);
    }
}

// Non-fatal plain check: records "assertion failed: " and `condition_text`
// as a failure and goes on. Returns `condition`.
inline bool expect(bool condition, std::string_view condition_text,
                   std::source_location where = std::source_location::current()) {
    if (!condition) [[unlikely]] {
        add_failure(std::string("assertion failed: ").append(condition_text), where);
    }
    return condition;
}

namespace detail {

// The comparison checks behind the HARNESS_CHECK_EQ...GE and
// HARNESS_EXPECT_EQ...GE macros, and the check_* functions below: whether
// `left` and `right` compare as `comparison` says (only that operator is
// needed); when they do not, a
// failure of `severity` that shows the texts as written (when given) and
// both values. Returns whether the comparison held.
template <Comparison comparison, class Left, class Right>
bool check_comparison(Severity severity, const Left& left, const Right& right,
                      std::string_view left_text = {}, std::string_view right_text = {},
                      std::source_location where = std::source_location::current()) {
    if (detail::holds<comparison>(left, right)) [[likely]] {
        return true;
    }
    detail::report_failure(
        severity,
        detail::comparison_message(comparison, left_text, right_text, render(left), render(right)),
        where);
    return false;
}

}  // namespace detail

// Equality check: fails with a message that shows `actual` (left) and
// `expected` (right), each on its own line.
template <class Actual, class Expected>
void check_eq(const Actual& actual, const Expected& expected,
              std::source_location where = std::source_location::current()) {
    detail::check_comparison<detail::Comparison::Equal>(detail::Severity::Fatal, actual, expected,
                                                        {}, {}, where);
}

// The other comparisons as fatal checks, each failing with "assertion
// failed: both sides must differ" (ne), "left must be less than right" (lt),
// "... less than or equal to ..." (le), "... greater than ..." (gt) or
// "... greater than or equal to ..." (ge), then both values.
template <class Left, class Right>
void check_ne(const Left& left, const Right& right,
              std::source_location where = std::source_location::current()) {
    detail::check_comparison<detail::Comparison::NotEqual>(detail::Severity::Fatal, left, right, {},
                                                           {}, where);
}
template <class Left, class Right>
void check_lt(const Left& left, const Right& right,
              std::source_location where = std::source_location::current()) {
    detail::check_comparison<detail::Comparison::Less>(detail::Severity::Fatal, left, right, {}, {},
                                                       where);
}
template <class Left, class Right>
void check_le(const Left& left, const Right& right,
              std::source_location where = std::source_location::current()) {
    detail::check_comparison<detail::Comparison::LessEqual>(detail::Severity::Fatal, left, right,
                                                            {}, {}, where);
}
template <class Left, class Right>
void check_gt(const Left& left, const Right& right,
              std::source_location where = std::source_location::current()) {
    detail::check_comparison<detail::Comparison::Greater>(detail::Severity::Fatal, left, right, {},
                                                          {}, where);
}
template <class Left, class Right>
void check_ge(const Left& left, const Right& right,
              std::source_location where = std::source_location::current()) {
    detail::check_comparison<detail::Comparison::GreaterEqual>(detail::Severity::Fatal, left, right,
                                                               {}, {}, where);
}

// A step that needs `result` to hold a value: hands the value back, or fails
// with `step`, ": " and the rendered error.
template <class T, class E>
[[nodiscard]] T require(std::expected<T, E> result, std::string_view step,
                        std::source_location where = std::source_location::current()) {
    if (!result) [[unlikely]] {
        std::string message(step);
        message += ": ";
        render(message, result.error());
        fail(message, where);
    }
    return std::move(*result);
}

// A context line for every failure reported on this thread while the object
// lives, such as which row of a table a loop is checking: "context: " and
// the parts, texts as they are and other values rendered. Scopes nest; the
// outermost line comes first.
//
//     for (const Case& c : cases) {
//         HARNESS_CONTEXT("row ", c.title);
//         HARNESS_CHECK_EQ(parse(c.input), c.expected);
//     }
class Context {
public:
    template <class... Parts>
    explicit Context(const Parts&... parts) {
        (append(parts), ...);
        open();
    }
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

private:
    template <class Part>
    void append(const Part& part) {
        if constexpr (detail::Text<Part>) {
            text_ += std::string_view(part);
        } else {
            render(text_, part);
        }
    }
    void open();

    std::string text_;
};

}  // namespace harness

#define HARNESS_CHECK(...) ::harness::check(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__)

// Non-fatal plain check: records "assertion failed: CONDITION" and goes on.
#define HARNESS_EXPECT(...) ::harness::expect(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__)

#define HARNESS_DETAIL_COMPARE(severity, comparison, left, right)                   \
    ::harness::detail::check_comparison<::harness::detail::Comparison::comparison>( \
        ::harness::detail::Severity::severity, (left), (right), #left, #right)

// Comparisons that show both values and both expressions as written.
#define HARNESS_CHECK_EQ(left, right) HARNESS_DETAIL_COMPARE(Fatal, Equal, left, right)
#define HARNESS_CHECK_NE(left, right) HARNESS_DETAIL_COMPARE(Fatal, NotEqual, left, right)
#define HARNESS_CHECK_LT(left, right) HARNESS_DETAIL_COMPARE(Fatal, Less, left, right)
#define HARNESS_CHECK_LE(left, right) HARNESS_DETAIL_COMPARE(Fatal, LessEqual, left, right)
#define HARNESS_CHECK_GT(left, right) HARNESS_DETAIL_COMPARE(Fatal, Greater, left, right)
#define HARNESS_CHECK_GE(left, right) HARNESS_DETAIL_COMPARE(Fatal, GreaterEqual, left, right)
#define HARNESS_EXPECT_EQ(left, right) HARNESS_DETAIL_COMPARE(NonFatal, Equal, left, right)
#define HARNESS_EXPECT_NE(left, right) HARNESS_DETAIL_COMPARE(NonFatal, NotEqual, left, right)
#define HARNESS_EXPECT_LT(left, right) HARNESS_DETAIL_COMPARE(NonFatal, Less, left, right)
#define HARNESS_EXPECT_LE(left, right) HARNESS_DETAIL_COMPARE(NonFatal, LessEqual, left, right)
#define HARNESS_EXPECT_GT(left, right) HARNESS_DETAIL_COMPARE(NonFatal, Greater, left, right)
#define HARNESS_EXPECT_GE(left, right) HARNESS_DETAIL_COMPARE(NonFatal, GreaterEqual, left, right)

#define HARNESS_DETAIL_THROWS(severity, expectation, matches, expression, type_text)        \
    [&]() -> bool {                                                                         \
        auto harness_body = [&] { static_cast<void>(expression); };                         \
        return ::harness::detail::check_throws(                                             \
            ::harness::detail::Severity::severity, ::harness::detail::Throws::expectation,  \
            ::harness::detail::catch_thrown(harness_body, matches), #expression, type_text, \
            std::source_location::current());                                               \
    }()

// `expression` throws: anything, an exception of `type` (or derived from it),
// or nothing at all. A failed check inside `expression` is not an exception
// it throws: it fails the test as any failed check does.
#define HARNESS_CHECK_THROWS(expression) \
    HARNESS_DETAIL_THROWS(Fatal, Any, &::harness::detail::any_exception, expression, "")
#define HARNESS_CHECK_THROWS_AS(expression, type)                                                  \
    HARNESS_DETAIL_THROWS(Fatal, Type, &::harness::detail::current_exception_is<type>, expression, \
                          #type)
#define HARNESS_CHECK_NOTHROW(expression) \
    HARNESS_DETAIL_THROWS(Fatal, Nothing, &::harness::detail::any_exception, expression, "")
#define HARNESS_EXPECT_THROWS(expression) \
    HARNESS_DETAIL_THROWS(NonFatal, Any, &::harness::detail::any_exception, expression, "")
#define HARNESS_EXPECT_THROWS_AS(expression, type)                                        \
    HARNESS_DETAIL_THROWS(NonFatal, Type, &::harness::detail::current_exception_is<type>, \
                          expression, #type)
#define HARNESS_EXPECT_NOTHROW(expression) \
    HARNESS_DETAIL_THROWS(NonFatal, Nothing, &::harness::detail::any_exception, expression, "")

// A Context for the rest of the enclosing block.
#define HARNESS_CONTEXT(...) \
    const ::harness::Context HARNESS_DETAIL_CONCAT(harness_context_, __COUNTER__)(__VA_ARGS__)
