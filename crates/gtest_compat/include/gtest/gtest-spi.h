#pragma once

// Expectations of failures, for suites that test their own assertion
// helpers: EXPECT_FATAL_FAILURE(statement, substring) holds when the
// statement reports exactly one failure, a fatal one, whose message contains
// the substring; EXPECT_NONFATAL_FAILURE the same for a non-fatal one. The
// failures the statement reports are taken by the expectation, not by the
// test. The plain forms take those of the calling thread, the
// _ON_ALL_THREADS forms those of every thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing {
namespace internal {

struct ExpectedFailure {
    bool fatal = false;
    std::string message;
    std::string file;
    int line = 0;
};

// Takes the failures reported while it lives, on the calling thread or on
// every thread; the innermost open one takes each.
class FailureExpectation {
public:
    explicit FailureExpectation(bool all_threads);
    ~FailureExpectation();
    FailureExpectation(const FailureExpectation&) = delete;
    FailureExpectation& operator=(const FailureExpectation&) = delete;

    void Take(ExpectedFailure failure);
    // Whether exactly one failure of the kind, containing `substring`, was
    // taken; what was taken instead, in GoogleTest's words.
    GTEST_COMPAT_NODISCARD_ AssertionResult Result(bool fatal, TextView substring) const;
    GTEST_COMPAT_NODISCARD_ const std::vector<ExpectedFailure>& Taken() const { return failures_; }

private:
    bool all_threads_;
    // The thread's expectation of the same kind this one opened inside.
    FailureExpectation* outer_ = nullptr;
    std::vector<ExpectedFailure> failures_;
};

template <class Body>
AssertionResult ExpectFailures(bool fatal, bool all_threads, TextView substring, Body&& body) {
    const FailureExpectation expectation(all_threads);
    body();
    return expectation.Result(fatal, substring);
}

}  // namespace internal
}  // namespace testing

#define GTEST_COMPAT_EXPECT_FAILURES_(fatal, all_threads, statement, substring)                \
    GTEST_COMPAT_ASSERT_(                                                                      \
        ::testing::internal::ExpectFailures(                                                   \
            fatal, all_threads, ::testing::internal::TextView(substring), [&] { statement; }), \
        GTEST_COMPAT_NONFATAL_)

#define EXPECT_FATAL_FAILURE(statement, substring) \
    GTEST_COMPAT_EXPECT_FAILURES_(true, false, statement, substring)
#define EXPECT_NONFATAL_FAILURE(statement, substring) \
    GTEST_COMPAT_EXPECT_FAILURES_(false, false, statement, substring)
#define EXPECT_FATAL_FAILURE_ON_ALL_THREADS(statement, substring) \
    GTEST_COMPAT_EXPECT_FAILURES_(true, true, statement, substring)
#define EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(statement, substring) \
    GTEST_COMPAT_EXPECT_FAILURES_(false, true, statement, substring)
