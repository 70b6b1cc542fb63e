/*
 * Tests how failures are worded and judged: the quoting of text, the rendering of values, the
 * messages of failed checks, and the verdict when a failure was expected. The message tests go
 * through failure_of, which runs a body with its report captured and returns what CheckFailed
 * carried. The expected strings spell out the exact layout, so a change of wording in the checks
 * has to be made here as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <harness/check.hpp>
#include <harness/harness.hpp>

#include "capture.hpp"
#include "failure.hpp"
#include "verdict.hpp"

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
        SCOPED_TRACE(c.shown);
        std::string out;
        append_quoted(out, c.text);
        EXPECT_EQ(out, c.shown);
    }
}

// Has nothing but a stream operator, so render has to fall back on it.
struct Streamable {
    int value;
    friend std::ostream& operator<<(std::ostream& os, const Streamable& s) {
        return os << "Streamable(" << s.value << ')';
    }
};

TEST(Render, ShowsEachKindOfValue) {
    EXPECT_EQ(render(true), "true");
    EXPECT_EQ(render(-42), "-42");
    EXPECT_EQ(render(std::string("o1")), R"("o1")");
    // An absent optional is shown without quotes, which keeps it apart from an empty string and
    // from the text "absent".
    EXPECT_EQ(render(std::optional<std::string>()), "absent");
    EXPECT_EQ(render(std::optional<std::string_view>("")), R"("")");
    EXPECT_EQ(render(Streamable{7}), "Streamable(7)");
}

// Runs `body` as a test would run, with its failure report captured, and
// hands back the failure message.
template <class Body>
std::string failure_of(Body body) {
    // Declared before the report, so the scope outlives the string that output is routed into.
    detail::CaptureScope capture;
    std::string report;
    detail::set_thread_capture(&report);
    std::string message;
    try {
        body();
    } catch (const detail::CheckFailed& failed) {
        message = failed.message;
    }
    // The thread must stop writing to report before this function returns and destroys it.
    detail::set_thread_capture(nullptr);
    // With no failure the message is empty, and find returns 0 for an empty string, so this holds
    // for passing bodies too.
    EXPECT_NE(report.find(message), std::string::npos);
    return message;
}

TEST(Checks, FailureMessages) {
    EXPECT_EQ(failure_of([] { HARNESS_CHECK(1 > 2); }), "assertion failed: 1 > 2");
    EXPECT_EQ(failure_of([] { check(false, "!result.conflict_notes.is_empty()"); }),
              "assertion failed: !result.conflict_notes.is_empty()");
    // Both optionals hold a value, so the message shows the quoted text itself with no sign of the
    // wrapper.
    EXPECT_EQ(failure_of([] {
                  check_eq(std::optional<std::string_view>("upstream"),
                           std::optional<std::string_view>("override"));
              }),
              "assertion failed: both sides must be equal\n"
              "  left: \"upstream\"\n"
              " right: \"override\"");
    // The label given to require comes first, followed by the error rendered as quoted text.
    EXPECT_EQ(failure_of([] {
                  const std::expected<int, std::string> error = std::unexpected("NotFound");
                  static_cast<void>(require(error, "snapshot"));
              }),
              "snapshot: \"NotFound\"");
}

TEST(Checks, PassingChecksDoNothing) {
    EXPECT_EQ(failure_of([] {
                  HARNESS_CHECK(1 < 2);
                  check_eq(std::string("a"), std::string("a"));
                  // Besides not failing, require must hand back the value it unwrapped.
                  EXPECT_EQ(require(std::expected<int, std::string>(5), "step"), 5);
              }),
              "");
}

TEST(TerminationOutcome, ZeroIsSuccess) {
    EXPECT_TRUE(termination_outcome(0).has_value());
    EXPECT_EQ(termination_outcome(3).error(),
              "the test returned a termination value with a non-zero status code (3) which "
              "indicates a failure");
    // A body that returns nothing counts as a success, while a returned integer is taken as a
    // status code.
    EXPECT_TRUE(run_body([] {}).has_value());
    EXPECT_FALSE(run_body([] { return 1; }).has_value());
}

TEST(Judge, ExpectedFailures) {
    using Kind = ExpectedFailure::Kind;
    struct Case {
        ExpectedFailure expected;
        // An empty optional means the body ran to its end without failing.
        std::optional<std::string> failure;
        detail::Status status;
        std::string_view note;
    };
    // Each kind is tried with and without a failure where that changes the verdict. For
    // MessageContains, "oo" is found in "boom" and passes, while "xyz" is not and gives a note
    // quoting both texts. An unexpected failure leaves the note empty.
    const Case cases[] = {
        {{Kind::None, {}}, std::nullopt, detail::Status::Passed, ""},
        {{Kind::None, {}}, "boom", detail::Status::Failed, ""},
        {{Kind::Any, {}}, "boom", detail::Status::Passed, ""},
        {{Kind::Any, {}}, std::nullopt, detail::Status::Failed, "test did not fail as expected"},
        {{Kind::MessageContains, "oo"}, "boom", detail::Status::Passed, ""},
        {{Kind::MessageContains, "xyz"},
         "boom",
         detail::Status::Failed,
         "failure message did not contain the expected text\n  failure message: \"boom\"\n"
         "    expected text: \"xyz\""},
        {{Kind::MessageContains, "oo"},
         std::nullopt,
         detail::Status::Failed,
         "test did not fail as expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.value_or("<completed>"));
        // Fresh for each case, so a note left by an earlier one can't satisfy the comparison.
        std::string note;
        EXPECT_EQ(detail::judge(c.expected, c.failure, note), c.status);
        EXPECT_EQ(note, c.note);
    }
}

}  // namespace
}  // namespace harness
