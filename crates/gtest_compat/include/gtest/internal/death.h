#pragma once

// Death assertions: the statement runs in a child process (the harness's
// death check), which must end as expected, with its standard error
// matching the regular expression (ECMAScript syntax, searched anywhere in
// it). EXPECT_DEATH: any signal or a non-zero exit status. EXPECT_EXIT:
// as testing::ExitedWithCode or testing::KilledBySignal says; a predicate
// of the program's own is a compile error, since the child's ending is
// judged by the harness.

#include <gtest/internal/assertions.h>
#include <gtest/internal/bridge.h>

#include <string>
#include <string_view>

namespace testing {

class ExitedWithCode {
public:
    explicit ExitedWithCode(int exit_code) : exit_code_(exit_code) {}
    // Whether a wait status says the process exited with the code.
    bool operator()(int exit_status) const;
    [[nodiscard]] int exit_code() const { return exit_code_; }

private:
    int exit_code_;
};

class KilledBySignal {
public:
    explicit KilledBySignal(int signum) : signum_(signum) {}
    bool operator()(int exit_status) const;
    [[nodiscard]] int signum() const { return signum_; }

private:
    int signum_;
};

namespace internal {

[[nodiscard]] inline DeathExpectation DeathOf(const ExitedWithCode& predicate) {
    return {DeathExpectation::Kind::ExitStatus, predicate.exit_code()};
}
[[nodiscard]] inline DeathExpectation DeathOf(const KilledBySignal& predicate) {
    return {DeathExpectation::Kind::Signal, predicate.signum()};
}
// Any signal, or any exit status but 0.
[[nodiscard]] inline DeathExpectation AnyDeath() {
    return {DeathExpectation::Kind::Any, 0};
}
template <class Predicate>
DeathExpectation DeathOf(const Predicate&) {
    static_assert(sizeof(Predicate) == 0,
                  "EXPECT_EXIT/ASSERT_EXIT take testing::ExitedWithCode or "
                  "testing::KilledBySignal; a predicate of the program's own is not supported");
    return {};
}

// Whether the child ended as `death` says; a failure is reported here, and
// counted when the assertion's message is given.
template <class Body>
bool DeathHolds(Body& body, const DeathExpectation& death, std::string_view pattern,
                const char* statement_text, const SourcePoint& where) {
    return DeathHoldsOf([](void* context) { (*static_cast<Body*>(context))(); }, &body, death,
                        pattern, statement_text, where);
}

}  // namespace internal
}  // namespace testing

#define GTEST_COMPAT_DEATH_(statement, death, regex, outcome)                             \
    GTEST_COMPAT_BLOCKER_                                                                 \
    if (auto gtest_death_body = [&] { statement; };                                       \
        ::testing::internal::DeathHolds(gtest_death_body, death, std::string_view(regex), \
                                        #statement, ::testing::internal::Here()))         \
        ;                                                                                 \
    else                                                                                  \
        outcome

#define GTEST_COMPAT_DEATH_FATAL_ return GTEST_COMPAT_MESSAGE_(FatalReported, "")
#define GTEST_COMPAT_DEATH_NONFATAL_ GTEST_COMPAT_MESSAGE_(NonFatalReported, "")

#define EXPECT_EXIT(statement, predicate, regex)                                   \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::DeathOf(predicate), regex, \
                        GTEST_COMPAT_DEATH_NONFATAL_)
#define ASSERT_EXIT(statement, predicate, regex)                                   \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::DeathOf(predicate), regex, \
                        GTEST_COMPAT_DEATH_FATAL_)
#define EXPECT_DEATH(statement, regex)                                     \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::AnyDeath(), regex, \
                        GTEST_COMPAT_DEATH_NONFATAL_)
#define ASSERT_DEATH(statement, regex)                                     \
    GTEST_COMPAT_DEATH_(statement, ::testing::internal::AnyDeath(), regex, \
                        GTEST_COMPAT_DEATH_FATAL_)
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

namespace testing::internal {
inline void SwallowRegex(std::string_view) {}
}  // namespace testing::internal

#define GTEST_HAS_DEATH_TEST 1
