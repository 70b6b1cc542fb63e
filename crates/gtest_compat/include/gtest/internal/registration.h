#pragma once

// TEST and TEST_F: each defines a class derived from the fixture whose
// TestBody is the body that follows, and adds it to the front end's table
// while the program starts. The table reaches the harness when the program
// calls InitGoogleTest or RUN_ALL_TESTS, in GoogleTest's order: suites in
// the order their first test appears, each suite's tests in order. A test
// is named SUITE.NAME; DISABLED_ at the start of either is an ignored test.

#include <gtest/internal/bridge.h>
#include <gtest/internal/test.h>

#include <memory>
#include <string>

namespace testing {
namespace internal {

using Factory = Test* (*)();

// One test of the table.
struct TestSpec {
    std::string suite;
    std::string name;
    std::string type_param;
    std::string value_param;
    Factory factory = nullptr;
    void (*set_up_suite)() = nullptr;
    void (*tear_down_suite)() = nullptr;
    // The parameter GetParam() returns, kept alive by its owner.
    const void* param = nullptr;
    std::shared_ptr<const void> param_owner;
    // A test that stands for a mistake found while registering: it fails
    // with this message and runs nothing.
    std::string failure;
    SourcePoint where = {"", 0, 0};
    // A test the program registered while it ran: made by make(made_by),
    // described by `info` since it was registered.
    Test* (*make)(void*) = nullptr;
    std::shared_ptr<void> made_by;
    TestInfo* info = nullptr;
};

// Adds a test to the table. REQUIRES: before InitGoogleTest, from one thread.
void AddTestSpec(TestSpec spec);

// Runs `hook` as a suite's set-up or tear-down. Its failures fail the run,
// not a test; after a failed set-up the suite's tests skip (as GoogleTest
// 1.12 has it). A skip ends the hook only, and the suite's tests run.
void RunSuiteHook(void (*hook)(), bool set_up);

using Hook = void (*)();

// Of a fixture's two spellings of a per-suite hook, the one it defines (the
// newer when it hides both). Taken inside the test class, which may reach a
// fixture's protected hooks.
GTEST_COMPAT_NODISCARD_ constexpr Hook PickHook(Hook suite_spelling, Hook case_spelling,
                                                Hook test_default) {
    return suite_spelling != test_default ? suite_spelling : case_spelling;
}

// A suite hook as the harness calls it: one function per hook of a fixture,
// shared by every test class whose fixture has that hook.
template <Hook hook>
void SuiteSetUpOf() {
    RunSuiteHook(hook, true);
}
template <Hook hook>
void SuiteTearDownOf() {
    RunSuiteHook(hook, false);
}

// Before C++17 a pointer held in a constant is no template argument: there,
// one function per test class runs the hook its class picked.
template <class TestClass>
void SuiteSetUpOfTest() {
    RunSuiteHook(TestClass::kGtestCompatSetUpSuite, true);
}
template <class TestClass>
void SuiteTearDownOfTest() {
    RunSuiteHook(TestClass::kGtestCompatTearDownSuite, false);
}
#if __cplusplus >= 201703L
#define GTEST_COMPAT_SET_UP_SUITE_OF_(test_class) \
    &::testing::internal::SuiteSetUpOf<test_class::kGtestCompatSetUpSuite>
#define GTEST_COMPAT_TEAR_DOWN_SUITE_OF_(test_class) \
    &::testing::internal::SuiteTearDownOf<test_class::kGtestCompatTearDownSuite>
#else
#define GTEST_COMPAT_SET_UP_SUITE_OF_(test_class) &::testing::internal::SuiteSetUpOfTest<test_class>
#define GTEST_COMPAT_TEAR_DOWN_SUITE_OF_(test_class) \
    &::testing::internal::SuiteTearDownOfTest<test_class>
#endif

template <class T>
Test* MakeTest() {
    return new T;
}

// TEST and TEST_F: adds the test SUITE.NAME made by `factory`; returns true.
bool AddTest(const char* suite, const char* name, Factory factory, Hook set_up_suite,
             Hook tear_down_suite, const SourcePoint& where) noexcept;

// Adds a test to the table. Out of line and not a template, so a test costs
// its class and little more.
void AddTestEntry(std::string suite, std::string name, std::string type_param, Factory factory,
                  Hook set_up_suite, Hook tear_down_suite, const SourcePoint& where) noexcept;

// The test SUITE.NAME of the test class T.
template <class T>
void AddTestOf(std::string suite, std::string name, std::string type_param,
               const SourcePoint& where) noexcept {
    AddTestEntry(std::move(suite), std::move(name), std::move(type_param), &MakeTest<T>,
                 GTEST_COMPAT_SET_UP_SUITE_OF_(T), GTEST_COMPAT_TEAR_DOWN_SUITE_OF_(T), where);
}

}  // namespace internal
}  // namespace testing

// NOLINTBEGIN(bugprone-macro-parentheses): the macros' arguments are names and types, which
// parentheses would break.
#define GTEST_COMPAT_TEST_CLASS_(suite, name) suite##_##name##_Test

// What every test class declares: its fixture, and the fixture's per-suite
// hooks as the derived class may reach them.
#define GTEST_COMPAT_TEST_MEMBERS_(parent)                                    \
public:                                                                       \
    using GtestCompatFixture = parent;                                        \
    static constexpr ::testing::internal::Hook kGtestCompatSetUpSuite =       \
        ::testing::internal::PickHook(&GtestCompatFixture::SetUpTestSuite,    \
                                      &GtestCompatFixture::SetUpTestCase,     \
                                      &::testing::Test::SetUpTestSuite);      \
    static constexpr ::testing::internal::Hook kGtestCompatTearDownSuite =    \
        ::testing::internal::PickHook(&GtestCompatFixture::TearDownTestSuite, \
                                      &GtestCompatFixture::TearDownTestCase,  \
                                      &::testing::Test::TearDownTestSuite);

// Each registration is a function of its own, called while the program
// starts: one initialiser holding every test's arguments would cost the
// optimiser time that grows faster than the number of tests.
#define GTEST_COMPAT_DEFINE_TEST_(suite, name, parent) \
    GTEST_COMPAT_DEFINE_TEST_AS_(suite, name, parent,  \
                                 GTEST_COMPAT_CONCAT(gtest_compat_register_, __COUNTER__))

#define GTEST_COMPAT_DEFINE_TEST_AS_(suite, name, parent, registration)                           \
    static_assert(sizeof(#suite) > 1, "the test suite name must not be empty");                   \
    static_assert(sizeof(#name) > 1, "the test name must not be empty");                          \
    class GTEST_COMPAT_TEST_CLASS_(suite, name) : public parent {                                 \
        GTEST_COMPAT_TEST_MEMBERS_(parent)                                                        \
        GTEST_COMPAT_TEST_CLASS_(suite, name)() = default;                                        \
                                                                                                  \
    private:                                                                                      \
        void TestBody() override;                                                                 \
    };                                                                                            \
    [[gnu::noinline]] static bool registration() noexcept {                                       \
        return ::testing::internal::AddTest(                                                      \
            #suite, #name, &::testing::internal::MakeTest<GTEST_COMPAT_TEST_CLASS_(suite, name)>, \
            GTEST_COMPAT_SET_UP_SUITE_OF_(GTEST_COMPAT_TEST_CLASS_(suite, name)),                 \
            GTEST_COMPAT_TEAR_DOWN_SUITE_OF_(GTEST_COMPAT_TEST_CLASS_(suite, name)),              \
            ::testing::internal::Here());                                                         \
    }                                                                                             \
    GTEST_COMPAT_UNUSED_ static const bool GTEST_COMPAT_CONCAT(registration, _done) =             \
        registration();                                                                           \
    void GTEST_COMPAT_TEST_CLASS_(suite, name)::TestBody()

#define GTEST_TEST(suite, name) GTEST_COMPAT_DEFINE_TEST_(suite, name, ::testing::Test)
#define TEST(suite, name) GTEST_TEST(suite, name)
#define GTEST_TEST_F(fixture, name) GTEST_COMPAT_DEFINE_TEST_(fixture, name, fixture)
#define TEST_F(fixture, name) GTEST_TEST_F(fixture, name)
// NOLINTEND(bugprone-macro-parentheses)
