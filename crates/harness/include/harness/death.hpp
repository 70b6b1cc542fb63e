#pragma once

// Checks that a statement ends the process:
//
//     HARNESS_CHECK_DEATH(std::abort(), harness::killed_by(SIGABRT), "");
//     HARNESS_CHECK_DEATH(shutdown_hard(3), harness::exits_with(3), "closing the store");
//     HARNESS_EXPECT_DEATH(use_after_close(), harness::dies().within(std::chrono::seconds(2)),
//                          "closed");
//
// The statement runs in a child process forked from the test's thread, never
// in the process that runs the test (in the isolating build that process is
// itself the test's child). The check holds when the child ends as the
// expectation says (killed_by: that signal; exits_with: that exit status;
// dies: any signal, or any exit status but 0) and its standard error
// matches the pattern (an ECMAScript regular expression searched anywhere
// in it; empty for anything). The child's standard output is discarded.
//
// A child still running after the time limit (10 s unless `within` says
// otherwise) is killed with its whole process group, and the check fails; so
// does a statement that returns, throws, or fails a check instead of ending
// the process. Nothing the child started outlives the check. Where the
// platform cannot fork, the check fails with a message that says so, and the
// statement does not run. The HARNESS_EXPECT form is the non-fatal one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include <harness/check.hpp>

namespace harness {

// How a death test's child must end.
struct Death {
    enum class Kind : std::uint8_t { Any, Signal, ExitStatus };
    Kind kind = Kind::Any;
    int value = 0;  // the signal or exit status
    std::chrono::milliseconds limit = std::chrono::seconds(10);

    // The same expectation with another time limit.
    [[nodiscard]] Death within(std::chrono::milliseconds time_limit) const {
        Death death = *this;
        death.limit = time_limit;
        return death;
    }
};

[[nodiscard]] inline Death dies() {
    return {};
}
[[nodiscard]] inline Death killed_by(int signal) {
    return {.kind = Death::Kind::Signal, .value = signal};
}
[[nodiscard]] inline Death exits_with(int status) {
    return {.kind = Death::Kind::ExitStatus, .value = status};
}

namespace detail {

// The grammar of a death check's pattern: ECMAScript, the checks' own, or
// POSIX extended, searched as the C library's regexec does, which is how
// GoogleTest programs on this platform read theirs.
enum class PatternSyntax : std::uint8_t { ECMAScript, PosixExtended };

// Runs `body(context)` in a child process; the whole failure message when the
// child did not end as `death` says with its standard error matching
// `pattern`, nullopt when it did. Reports nothing.
[[nodiscard]] std::optional<std::string> death_failure_message(void (*body)(void*), void* context,
                                                               const Death& death,
                                                               std::string_view pattern,
                                                               PatternSyntax syntax,
                                                               std::string_view statement_text);

// Runs `body(context)` in a child process and checks how the child ended.
bool check_death(Severity severity, void (*body)(void*), void* context, const Death& death,
                 std::string_view pattern, std::string_view statement_text,
                 std::source_location where);

template <class Body>
bool check_death_of(Severity severity, Body& body, const Death& death, std::string_view pattern,
                    std::string_view statement_text, std::source_location where) {
    return check_death(
        severity, [](void* context) { (*static_cast<Body*>(context))(); }, &body, death, pattern,
        statement_text, where);
}

}  // namespace detail
}  // namespace harness

#define HARNESS_DETAIL_DEATH(severity, statement, text, death, pattern)                  \
    [&]() -> bool {                                                                      \
        auto harness_body = [&] { statement; };                                          \
        return ::harness::detail::check_death_of(::harness::detail::Severity::severity,  \
                                                 harness_body, (death), (pattern), text, \
                                                 std::source_location::current());       \
    }()

#define HARNESS_CHECK_DEATH(statement, death, pattern) \
    HARNESS_DETAIL_DEATH(Fatal, statement, #statement, death, pattern)
#define HARNESS_EXPECT_DEATH(statement, death, pattern) \
    HARNESS_DETAIL_DEATH(NonFatal, statement, #statement, death, pattern)
