/*
 * Checks that a suite's name survives being written into a failure text and read back, and that
 * other texts yield no name.
 */
#include "events/suite_failure.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace harness::detail {
namespace {

TEST(SuiteFailure, NamesItsSuiteInItsFirstLine) {
    struct Case {
        std::string_view suite;
        bool set_up;
        std::string_view failures;
    };
    // The second case puts a misleading phrase on a later line, which must be ignored. The third
    // has a name that looks like the closing words and no failures, so its text is a single line.
    const Case cases[] = {
        {"Bad", true, "a.cpp:3: Failure\nFailed"},
        {"Prefix/Typed/0", false, "a.cpp:4: Failure\nthe suite Other failed:"},
        {"failed:", false, ""},
    };
    for (const Case& c : cases) {
        const std::string text = suite_failure_text(c.suite, c.set_up, c.failures);
        EXPECT_EQ(failed_suite_of(text), std::optional(c.suite)) << text;
    }
    EXPECT_EQ(suite_failure_text("S", true, "x"),
              "the set-up of the suite S failed, and its tests skip:\nx");
}

TEST(SuiteFailure, IsNoneForOtherFailures) {
    // The third text has an empty name between a set-up opening and a tear-down ending; the last
    // has the right wording, but on its second line.
    for (const std::string_view text :
         {"", "a check failed while no test ran, on a thread without a name:\nx",
          "the set-up of the suite  failed:", "x\nthe tear-down of the suite S failed:"}) {
        EXPECT_EQ(failed_suite_of(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace harness::detail
