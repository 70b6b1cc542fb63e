/*
 * Tests the harness's own checks with GoogleTest, so that a broken check cannot hide its own
 * failure. The first tests pin down how values are quoted and rendered, since failure messages are
 * built from those texts. The check tests then provoke failures on purpose, mostly through
 * failure_of, which diverts the report into a string and returns the message of the thrown
 * CheckFailed. Others create a TestRecord or run a TestDescriptor to see what a failure leaves
 * behind for the test that is running, for other threads and for the next test. The last tests
 * cover how return values and expected failures become a verdict.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <harness/check.hpp>
#include <harness/harness.hpp>

#include "capture/capture.hpp"
#include "execute/execute.hpp"
#include "execute/failure.hpp"
#include "execute/test_state.hpp"
#include "execute/verdict.hpp"

namespace harness {
namespace {

TEST(AppendQuoted, EscapesWhatWouldHideADifference) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"", R"("")"},
        {"plain 'single' quotes", R"("plain 'single' quotes")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"nul\0byte"sv, R"("nul\0byte")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"c1 \xc2\x85", R"("c1 \u{85}")"},
        {"bad \xff byte", R"("bad \x{ff} byte")"},
        {"cut \xe2\x82", R"("cut \x{e2}\x{82}")"},
        {"overlong \xc0\x80", R"("overlong \x{c0}\x{80}")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \x{ed}\x{a0}\x{80}")"},
    };
    for (const Case& c : cases) {
        // Names the failing case in GoogleTest's output, since the loop shares one assertion line.
        SCOPED_TRACE(c.shown);
        std::string out;
        detail::append_quoted(out, c.text);
        EXPECT_EQ(out, c.shown);
    }
}

struct Streamable {
    int value;
    friend std::ostream& operator<<(std::ostream& os, const Streamable& s) {
        return os << "Streamable(" << s.value << ')';
    }
};

struct WithDebugForm {
    int id;
};
// Declared in the same namespace as its type, where argument-dependent lookup finds it.
std::string debug_form(const WithDebugForm& value) {
    return "WithDebugForm#" + std::to_string(value.id);
}

// Has neither a stream operator nor a debug form, so it shows its underlying number. The uint8_t
// base also proves that the number is not printed as a character.
enum class Plain : std::uint8_t { First, Second };

// Two 4-byte members leave no padding, so all 8 bytes carry value and can be shown.
struct Pod {
    std::int32_t a;
    std::int32_t b;
};
// The int needs 4-byte alignment, which puts three padding bytes after the char and makes the size
// 8.
struct Padded {
    char c;
    std::int32_t i;
};
// Longer than the 32 bytes that render shows, to exercise the cut.
struct Big {
    unsigned char bytes[40];
};

TEST(Render, ShowsEachKindOfValue) {
    EXPECT_EQ(render(true), "true");
    EXPECT_EQ(render(-42), "-42");
    EXPECT_EQ(render(std::string("o1")), R"("o1")");
    // An empty optional and one holding an empty string must look different: the first is absent,
    // the second is a pair of quotes.
    EXPECT_EQ(render(std::optional<std::string>()), "absent");
    EXPECT_EQ(render(std::optional<std::string_view>("")), R"("")");
    EXPECT_EQ(render(Streamable{7}), "Streamable(7)");
    // A typed null pointer takes the path for C strings, which must not read through it.
    const char* no_text = nullptr;
    EXPECT_EQ(render(no_text), "nullptr");
    EXPECT_EQ(render(nullptr), "nullptr");
    EXPECT_EQ(render(WithDebugForm{3}), "WithDebugForm#3");
    EXPECT_EQ(render(Plain::Second), "1");
    EXPECT_EQ(render(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
    EXPECT_EQ(render(std::vector<int>{}), "[]");
    EXPECT_EQ(render(std::pair<int, std::string>(1, "x")), R"((1, "x"))");
    EXPECT_EQ(render(std::tuple<>()), "()");
    EXPECT_EQ(render(std::expected<int, std::string>(4)), "4");
    EXPECT_EQ(render(std::expected<int, std::string>(std::unexpected("no"))),
              R"(unexpected("no"))");
    // A successful expected<void> has no value to print, so a fixed word stands for it.
    EXPECT_EQ(render(std::expected<void, int>()), "(value)");
}

// Each value in the one form that reads back as it: a rounded double would
// show two different values alike.
TEST(Render, ShowsValuesExactly) {
    // The first column is rendered while the array is being built, so values of different types
    // can share one table of strings. 0.1f must be rendered as a float: widened to double it would
    // need the digits 0.10000000149011612 to read back exactly.
    const struct {
        std::string shown;
        std::string expected;
    } cases[] = {
        {render(0.1 + 0.2), "0.30000000000000004"},
        {render(0.3), "0.3"},
        {render(1e100), "1e+100"},
        {render(-0.0), "-0"},
        {render(0.1f), "0.1"},
        {render(1.0f / 3.0f), "0.33333334"},
        {render(std::numeric_limits<double>::infinity()), "inf"},
        {render(std::nullopt), "nullopt"},
        {render(std::optional<double>(2.5)), "2.5"},
        {render(std::variant<int, std::string>(std::string("x"))), R"("x")"},
        {render(std::variant<int, std::string>(7)), "7"},
        {render(std::byte{0x0f}), "std::byte{0x0f}"},
        {render(std::u8string(u8"caf\u00e9")), "\"caf\xc3\xa9\""},
        {render(std::u8string_view(u8"a\"b")), R"("a\"b")"},
        {render(static_cast<const char8_t*>(nullptr)), "nullptr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown, c.expected);
    }
}

TEST(Render, GivesAValueWithoutATextFormItsBytesOrItsSize) {
    // The bytes appear in memory order, here with the low byte first: 1 gives 01 00 00 00, and -1
    // in two's complement gives ff four times.
    EXPECT_EQ(render(Pod{1, -1}), "{8 bytes: 01 00 00 00 ff ff ff ff}");
    // Padding bytes say nothing, so a type that has some shows only its size.
    EXPECT_EQ(render(Padded{'a', 1}), "{8-byte value without a text form}");
    // Byte 0 is ab and the loop adds 31 zero bytes, which makes the 32 that are shown. The dots
    // stand for the remaining 8 of the 40.
    Big big{};
    big.bytes[0] = 0xab;
    std::string shown = "{40 bytes: ab";
    for (int i = 1; i < 32; ++i) {
        shown += " 00";
    }
    EXPECT_EQ(render(big), shown + " ...}");
}

// Runs `body` as a test would run, with its failure report captured, and
// hands back the failure message.
template <class Body>
std::string failure_of(Body body) {
    detail::CaptureScope capture;
    std::string report;
    // The thread keeps a pointer to this local string, so the capture is taken off again before
    // the function returns.
    detail::set_thread_capture(&report);
    std::string message;
    try {
        body();
    } catch (const detail::CheckFailed& failed) {
        // Stays empty when the body throws no CheckFailed, which is how the tests below assert
        // that a body passed. A non-fatal failure does not throw, so it would not show here
        // either.
        message = failed.message;
    }
    detail::set_thread_capture(nullptr);
    // The report may hold more than the message, such as the position, so it is searched rather
    // than compared. An empty message is found in any report, so passing bodies get through.
    EXPECT_NE(report.find(message), std::string::npos);
    return message;
}

TEST(Checks, FailureMessages) {
    EXPECT_EQ(failure_of([] { HARNESS_CHECK(1 > 2); }), "assertion failed: 1 > 2");
    EXPECT_EQ(failure_of([] { check(false, "!result.conflict_notes.is_empty()"); }),
              "assertion failed: !result.conflict_notes.is_empty()");
    // The function form has no expression texts, so the message falls back to words, unlike the
    // macro form with its operator.
    EXPECT_EQ(failure_of([] {
                  check_eq(std::optional<std::string_view>("upstream"),
                           std::optional<std::string_view>("override"));
              }),
              "assertion failed: both sides must be equal\n"
              "  left: \"upstream\"\n"
              " right: \"override\"");
    EXPECT_EQ(failure_of([] {
                  const std::expected<int, std::string> error = std::unexpected("NotFound");
                  static_cast<void>(require(error, "snapshot"));
              }),
              "snapshot: \"NotFound\"");
}

TEST(Checks, ComparisonMessages) {
    struct Case {
        const char* title;
        std::string message;
        std::string_view expected;
    };
    // Each failure_of runs while the array is being built, so the loop only compares finished
    // strings. In the two mixed-sign cases the built-in operators would convert -1 to 4294967295,
    // making 0U < -1 and -1 == 4294967295 true. The checks would then pass and the message would
    // be empty.
    const Case cases[] = {
        {"ne", failure_of([] { check_ne(1, 1); }),
         "assertion failed: both sides must differ\n  left: 1\n right: 1"},
        {"lt", failure_of([] { check_lt(2, 1); }),
         "assertion failed: left must be less than right\n  left: 2\n right: 1"},
        {"le", failure_of([] { check_le(2, 1); }),
         "assertion failed: left must be less than or equal to right\n  left: 2\n right: 1"},
        {"gt", failure_of([] { check_gt(1, 2); }),
         "assertion failed: left must be greater than right\n  left: 1\n right: 2"},
        {"ge", failure_of([] { check_ge(1, 2); }),
         "assertion failed: left must be greater than or equal to right\n  left: 1\n right: 2"},
        {"eq with the expressions",
         failure_of([] { HARNESS_CHECK_EQ(std::string("a"), std::string("b")); }),
         "assertion failed: std::string(\"a\") == std::string(\"b\")\n  left: \"a\"\n right: "
         "\"b\""},
        {"integers compare by value whatever their signedness",
         failure_of([] { HARNESS_CHECK_LT(0U, -1); }),
         "assertion failed: 0U < -1\n  left: 0\n right: -1"},
        {"check_eq compares integers by value too",
         failure_of([] { check_eq(-1, std::numeric_limits<unsigned>::max()); }),
         "assertion failed: both sides must be equal\n  left: -1\n right: 4294967295"},
        {"ge with the expressions", failure_of([] { HARNESS_CHECK_GE(1.5, 2.5); }),
         "assertion failed: 1.5 >= 2.5\n  left: 1.5\n right: 2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.message, c.expected);
    }
}

TEST(Checks, ThrowsChecks) {
    const auto throws_boom = [] { throw std::runtime_error("boom"); };
    // The four checks share one body, so the first that failed would throw and leave its message
    // here. The std::exception case shows that a base class of the thrown type is accepted.
    EXPECT_EQ(failure_of([&] {
                  HARNESS_CHECK_THROWS(throws_boom());
                  HARNESS_CHECK_THROWS_AS(throws_boom(), std::runtime_error);
                  HARNESS_CHECK_THROWS_AS(throws_boom(), std::exception);
                  HARNESS_CHECK_NOTHROW(static_cast<void>(1));
              }),
              "");
    EXPECT_EQ(failure_of([] { HARNESS_CHECK_THROWS(static_cast<void>(1)); }),
              "assertion failed: static_cast<void>(1) throws an exception\n  it threw nothing");
    // runtime_error and logic_error are siblings under std::exception, so the type does not match
    // and the message names what was really thrown.
    EXPECT_EQ(failure_of([&] { HARNESS_CHECK_THROWS_AS(throws_boom(), std::logic_error); }),
              "assertion failed: throws_boom() throws std::logic_error\n"
              "  it threw std::runtime_error: \"boom\"");
    EXPECT_EQ(failure_of([&] { HARNESS_CHECK_NOTHROW(throws_boom()); }),
              "assertion failed: throws_boom() throws nothing\n"
              "  it threw std::runtime_error: \"boom\"");
    // A failed check inside the expression fails the test; it is not an
    // exception the expression throws.
    EXPECT_EQ(failure_of([] { HARNESS_CHECK_THROWS(fail("inner")); }), "inner");
}

TEST(Checks, ContextLinesFollowTheirScopes) {
    EXPECT_EQ(failure_of([] {
                  // Text pieces join the line unquoted, so the string rows appears without quotes,
                  // while an empty optional further down reads absent.
                  const Context table("table ", 2, " of ", std::string("rows"));
                  {
                      // Closed by the brace before the check fails, so no line for row b may
                      // appear in the message.
                      HARNESS_CONTEXT("row ", std::optional<std::string>("b"));
                  }
                  HARNESS_CONTEXT("row ", std::optional<std::string>());
                  HARNESS_CHECK(false);
              }),
              "assertion failed: false\ncontext: table 2 of rows\ncontext: row absent");
    // The previous body left by an exception. Its contexts must have been popped during unwinding,
    // or their lines would turn up here.
    EXPECT_EQ(failure_of([] { HARNESS_CHECK(false); }), "assertion failed: false");
}

TEST(Checks, NonFatalChecksRecordEveryFailureAndGoOn) {
    detail::CaptureScope capture;
    std::string report;
    detail::set_thread_capture(&report);
    // Created before the checks so that their failures are recorded in it. finish later returns
    // them as one text, in order, joined by newlines.
    detail::TestRecord record;
    bool went_on = false;
    EXPECT_FALSE(HARNESS_EXPECT_EQ(1, 2));
    EXPECT_FALSE(HARNESS_EXPECT(1 > 2));
    EXPECT_TRUE(HARNESS_EXPECT_NE(1, 2));
    EXPECT_FALSE(HARNESS_EXPECT_THROWS(static_cast<void>(0)));
    add_failure("by hand");
    // Reached only if none of the failures above threw.
    went_on = true;
    detail::set_thread_capture(nullptr);
    EXPECT_TRUE(went_on);
    // The nullopt says the test function itself reported no failure, so the text comes from the
    // recorded checks alone. The passing HARNESS_EXPECT_NE adds nothing.
    EXPECT_EQ(record.finish(std::nullopt).failure,
              "assertion failed: 1 == 2\n  left: 1\n right: 2\n"
              "assertion failed: 1 > 2\n"
              "assertion failed: static_cast<void>(0) throws an exception\n  it threw nothing\n"
              "by hand");
    EXPECT_NE(report.find("by hand"), std::string::npos);
}

// A thread the test started has no record of its own; its failure must not
// vanish, and must not reach a test that began after it.
TEST(Checks, AFailureOnAThreadOfNoTestFailsTheTestsRunningMeanwhile) {
    // The capture is set per thread, so the helper installs its own. Joining before returning
    // ensures that the failure is recorded before the test asks for its result.
    const auto on_a_helper_thread = [](auto check) {
        std::thread([&] {
            detail::CaptureScope capture;
            std::string report;
            detail::set_thread_capture(&report);
            check();
            detail::set_thread_capture(nullptr);
        }).join();
    };
    {
        detail::TestRecord running;
        on_a_helper_thread([] { HARNESS_EXPECT_EQ(1, 2); });
        // A fatal failure is recorded before it is thrown, so catching the exception on the helper
        // thread does not lose it.
        on_a_helper_thread([] {
            bool caught = false;
            try {
                fail("fatal, and caught");
            } catch (...) {
                caught = true;  // as a thread that keeps its exceptions would
            }
            EXPECT_TRUE(caught);
        });
        EXPECT_EQ(running.finish(std::nullopt).failure,
                  "a check failed on another thread while this test ran:\n"
                  "assertion failed: 1 == 2\n  left: 1\n right: 2\n"
                  "a check failed on another thread while this test ran:\n"
                  "fatal, and caught");
    }
    // Starts after the block has ended the first record, so the earlier threads' failures must not
    // show up in it.
    detail::TestRecord later;
    EXPECT_EQ(later.finish(std::nullopt).failure, std::nullopt);
}

// The message of a check a test swallowed must not be taken, later on the
// same thread, for the reason another test ended the process.
TEST(Checks, ASwallowedCheckIsNotInFlightInTheNextTest) {
    // Static, so that the lambda below can write to it without a capture.
    static std::string seen_in_flight;
    TestDescriptor swallows;
    swallows.name = "swallows";
    swallows.function = [] {
        return run_body([] {
            try {
                fail("swallowed");
            } catch (const detail::CheckFailed&) {  // NOLINT(bugprone-empty-catch)
            }
        });
    };
    TestDescriptor next;
    next.name = "next";
    next.function = [] {
        // Reads what fail stored just before throwing in the previous test. Nothing may be left by
        // now, although that exception never got out of its body.
        seen_in_flight = detail::failure_in_flight();
        return TestOutcome{};
    };
    detail::CaptureScope capture;
    std::string report;
    detail::set_thread_capture(&report);
    // The order matters: the swallowing test must run first, on this same thread. It still fails
    // although its body returned normally, because the check was recorded before the throw.
    EXPECT_EQ(detail::run_test_function(swallows).failure, "swallowed");
    EXPECT_EQ(detail::run_test_function(next).failure, std::nullopt);
    detail::set_thread_capture(nullptr);
    EXPECT_EQ(seen_in_flight, "");
}

TEST(Checks, PassingChecksDoNothing) {
    EXPECT_EQ(failure_of([] {
                  HARNESS_CHECK(1 < 2);
                  check_eq(std::string("a"), std::string("a"));
                  // On success require hands back the contained value, here 5, so it can be used
                  // inside an expression.
                  EXPECT_EQ(require(std::expected<int, std::string>(5), "step"), 5);
              }),
              "");
}

TEST(TerminationOutcome, ZeroIsSuccess) {
    EXPECT_TRUE(detail::termination_outcome(0).has_value());
    EXPECT_EQ(detail::termination_outcome(3).error(),
              "the test returned a termination value with a non-zero status code (3) which "
              "indicates a failure");
    // A body that returns nothing counts as success, while one that returns an int is judged like
    // an exit status.
    EXPECT_TRUE(run_body([] {}).has_value());
    EXPECT_FALSE(run_body([] { return 1; }).has_value());
}

TEST(Judge, ExpectedFailures) {
    using Kind = ExpectedFailure::Kind;
    struct Case {
        ExpectedFailure expected;
        std::optional<std::string> failure;
        detail::Verdict status;
        std::string_view note;
    };
    // A failure of nullopt means the test completed. The note is filled only where an expectation
    // was not met: an unexpected boom fails with an empty note, as its own message already tells
    // why. The text is matched as a substring, so oo is found in boom and xyz is not.
    const Case cases[] = {
        {{Kind::None, {}}, std::nullopt, detail::Verdict::Passed, ""},
        {{Kind::None, {}}, "boom", detail::Verdict::Failed, ""},
        {{Kind::Any, {}}, "boom", detail::Verdict::Passed, ""},
        {{Kind::Any, {}}, std::nullopt, detail::Verdict::Failed, "test did not fail as expected"},
        {{Kind::MessageContains, "oo"}, "boom", detail::Verdict::Passed, ""},
        {{Kind::MessageContains, "xyz"},
         "boom",
         detail::Verdict::Failed,
         "failure message did not contain the expected text\n  failure message: \"boom\"\n"
         "    expected text: \"xyz\""},
        {{Kind::MessageContains, "oo"},
         std::nullopt,
         detail::Verdict::Failed,
         "test did not fail as expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.value_or("<completed>"));
        // Fresh for each case, so that a note from an earlier one cannot satisfy or spoil the
        // comparison.
        std::string note;
        EXPECT_EQ(detail::verdict_on(c.expected, c.failure, note), c.status);
        EXPECT_EQ(note, c.note);
    }
}

}  // namespace
}  // namespace harness
