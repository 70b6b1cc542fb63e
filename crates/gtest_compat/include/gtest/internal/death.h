#pragma once

// Death assertions: the statement runs in a child process (the harness's
// death check), which must end as expected, with its standard error
// matching the regular expression (POSIX extended syntax, as GoogleTest
// reads it on this platform, searched anywhere in it). EXPECT_DEATH: any signal or a non-zero exit
// status. EXPECT_EXIT: as testing::ExitedWithCode or testing::KilledBySignal says; a predicate of
// the program's own is a compile error, since the child's ending is judged by the harness.

#include <gtest/internal/assertions.h>
#include <gtest/internal/bridge.h>

#include <string>
#include <type_traits>

namespace testing {

class ExitedWithCode {
public:
    explicit ExitedWithCode(int exit_code) : exit_code_(exit_code) {}
    // Whether a wait status says the process exited with the code.
    bool operator()(int exit_status) const;
    GTEST_COMPAT_NODISCARD_ int exit_code() const { return exit_code_; }

private:
    int exit_code_;
};

class KilledBySignal {
public:
    explicit KilledBySignal(int signum) : signum_(signum) {}
    bool operator()(int exit_status) const;
    GTEST_COMPAT_NODISCARD_ int signum() const { return signum_; }

private:
    int signum_;
};

namespace internal {

GTEST_COMPAT_NODISCARD_ inline DeathExpectation DeathOf(const ExitedWithCode& predicate) {
    return {DeathExpectation::Kind::ExitStatus, predicate.exit_code()};
}
GTEST_COMPAT_NODISCARD_ inline DeathExpectation DeathOf(const KilledBySignal& predicate) {
    return {DeathExpectation::Kind::Signal, predicate.signum()};
}
// Any signal, or any exit status but 0.
GTEST_COMPAT_NODISCARD_ inline DeathExpectation AnyDeath() {
    return {DeathExpectation::Kind::Any, 0};
}
template <class Predicate>
DeathExpectation DeathOf(const Predicate&) {
    static_assert(sizeof(Predicate) == 0,
                  "EXPECT_EXIT/ASSERT_EXIT take testing::ExitedWithCode or "
                  "testing::KilledBySignal; a predicate of the program's own is not supported");
    return {};
}

// Whether the child ended as `death` says, with its standard error matching
// `pattern`; why not, in the harness's words.
template <class Body>
AssertionResult DeathResult(const DeathExpectation& death, TextView pattern,
                            const char* statement_text, Body&& body) {
    using Statement = std::remove_reference_t<Body>;
    std::string failure;
    if (!DeathFailureOf([](void* context) { (*static_cast<Statement*>(context))(); }, &body, death,
                        pattern, statement_text, &failure)) {
        return AssertionSuccess();
    }
    return AssertionFailure() << failure;
}

}  // namespace internal
}  // namespace testing

#define GTEST_COMPAT_DEATH_(statement, death, regex, on_failure)                                  \
    GTEST_COMPAT_ASSERT_(                                                                         \
        ::testing::internal::DeathResult(death, ::testing::internal::TextView(regex), #statement, \
                                         [&] { statement; }),                                     \
        on_failure)

#define EXPECT_EXIT(statement, predicate, regex)                                   \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::DeathOf(predicate), regex, \
                        GTEST_COMPAT_NONFATAL_)
#define ASSERT_EXIT(statement, predicate, regex)                                   \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::DeathOf(predicate), regex, \
                        GTEST_COMPAT_FATAL_)
#define EXPECT_DEATH(statement, regex) \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::AnyDeath(), regex, GTEST_COMPAT_NONFATAL_)
#define ASSERT_DEATH(statement, regex) \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::AnyDeath(), regex, GTEST_COMPAT_FATAL_)
#define EXPECT_DEATH_IF_SUPPORTED(statement, regex) EXPECT_DEATH(statement, regex)
#define ASSERT_DEATH_IF_SUPPORTED(statement, regex) ASSERT_DEATH(statement, regex)

// In a build without NDEBUG the statement must die; with it, it just runs.
#ifdef NDEBUG
#define EXPECT_DEBUG_DEATH(statement, regex) \
    GTEST_COMPAT_BLOCKER_ if (true) {        \
        statement;                           \
    }                                        \
    else ::testing::internal::SwallowRegex(regex)
#define ASSERT_DEBUG_DEATH(statement, regex) EXPECT_DEBUG_DEATH(statement, regex)
#else
#define EXPECT_DEBUG_DEATH(statement, regex) EXPECT_DEATH(statement, regex)
#define ASSERT_DEBUG_DEATH(statement, regex) ASSERT_DEATH(statement, regex)
#endif

namespace testing {
namespace internal {
inline void SwallowRegex(TextView) {}
}  // namespace internal
}  // namespace testing

#define GTEST_HAS_DEATH_TEST 1
