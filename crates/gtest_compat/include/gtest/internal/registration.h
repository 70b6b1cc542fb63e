#pragma once

// TEST and TEST_F: each defines a class derived from the fixture whose
// TestBody is the body that follows, and adds it to the front end's table
// while the program starts. The table reaches the harness when the program
// calls InitGoogleTest or RUN_ALL_TESTS, in GoogleTest's order: suites in
// the order their first test appears, each suite's tests in order. A test
// is named SUITE.NAME; DISABLED_ at the start of either is an ignored test.

#include <memory>
#include <source_location>
#include <string>

#include <gtest/internal/test.h>

namespace testing::internal {

using Factory = Test* (*)();

// What GTEST_SKIP in a suite's set-up says about the suite's tests.
struct SuiteOutcome {
    bool skipped = false;
    std::string skip_message;
};

// One test of the table.
struct TestSpec {
    std::string suite;
    std::string name;
    std::string type_param;
    std::string value_param;
    Factory factory = nullptr;
    void (*set_up_suite)() = nullptr;
    void (*tear_down_suite)() = nullptr;
    SuiteOutcome* suite_outcome = nullptr;
    // The parameter GetParam() returns, kept alive by its owner.
    const void* param = nullptr;
    std::shared_ptr<const void> param_owner;
    // A test that stands for a mistake found while registering: it fails
    // with this message and runs nothing.
    std::string failure;
    std::source_location where;
};

// Adds a test to the table. REQUIRES: before InitGoogleTest, from one thread.
void AddTestSpec(TestSpec spec);

// Runs `hook` as a suite's set-up or tear-down, keeping what it says about
// the suite (a skip) in `outcome` (nullptr: nowhere).
void RunSuiteHook(void (*hook)(), SuiteOutcome* outcome);

template <class Fixture>
void (*SuiteSetUpOf())() {
    if (&Fixture::SetUpTestSuite != &Test::SetUpTestSuite) {
        return &Fixture::SetUpTestSuite;
    }
    return &Fixture::SetUpTestCase;
}
template <class Fixture>
void (*SuiteTearDownOf())() {
    if (&Fixture::TearDownTestSuite != &Test::TearDownTestSuite) {
        return &Fixture::TearDownTestSuite;
    }
    return &Fixture::TearDownTestCase;
}

template <class Fixture>
SuiteOutcome& SuiteOutcomeOf() {
    static SuiteOutcome outcome;
    return outcome;
}
template <class Fixture>
void SuiteSetUp() {
    RunSuiteHook(SuiteSetUpOf<Fixture>(), &SuiteOutcomeOf<Fixture>());
}
template <class Fixture>
void SuiteTearDown() {
    RunSuiteHook(SuiteTearDownOf<Fixture>(), nullptr);
}

template <class T>
Test* MakeTest() {
    return new T;
}

// A spec of the test class T, on its fixture's suite hooks.
template <class T>
TestSpec SpecOf(std::string suite, std::string name, std::source_location where) {
    using Fixture = typename T::GtestCompatFixture;
    TestSpec spec;
    spec.suite = std::move(suite);
    spec.name = std::move(name);
    spec.factory = &MakeTest<T>;
    spec.set_up_suite = &SuiteSetUp<Fixture>;
    spec.tear_down_suite = &SuiteTearDown<Fixture>;
    spec.suite_outcome = &SuiteOutcomeOf<Fixture>();
    spec.where = where;
    return spec;
}

template <class T>
bool AddTest(const char* suite, const char* name,
             std::source_location where = std::source_location::current()) noexcept {
    AddTestSpec(SpecOf<T>(suite, name, where));
    return true;
}

}  // namespace testing::internal

#define GTEST_COMPAT_TEST_CLASS_(suite, name) suite##_##name##_Test

#define GTEST_COMPAT_DEFINE_TEST_(suite, name, parent)                                       \
    static_assert(sizeof(#suite) > 1, "the test suite name must not be empty");              \
    static_assert(sizeof(#name) > 1, "the test name must not be empty");                     \
    class GTEST_COMPAT_TEST_CLASS_(suite, name) : public parent {                            \
    public:                                                                                  \
        using GtestCompatFixture = parent;                                                   \
        GTEST_COMPAT_TEST_CLASS_(suite, name)() = default;                                   \
                                                                                             \
    private:                                                                                 \
        void TestBody() override;                                                            \
    };                                                                                       \
    [[maybe_unused]] static const bool GTEST_COMPAT_CONCAT(gtest_compat_registered_,         \
                                                           __COUNTER__) =                    \
        ::testing::internal::AddTest<GTEST_COMPAT_TEST_CLASS_(suite, name)>(#suite, #name);  \
    void GTEST_COMPAT_TEST_CLASS_(suite, name)::TestBody()

#define GTEST_TEST(suite, name) GTEST_COMPAT_DEFINE_TEST_(suite, name, ::testing::Test)
#define TEST(suite, name) GTEST_TEST(suite, name)
#define GTEST_TEST_F(fixture, name) GTEST_COMPAT_DEFINE_TEST_(fixture, name, fixture)
#define TEST_F(fixture, name) GTEST_TEST_F(fixture, name)
