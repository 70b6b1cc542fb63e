#pragma once

// testing::RegisterTest: a test the program adds while it runs, typically
// from main over values it computes, each made by a callable the program
// gives (a lambda with captures). The callable is called where the test
// runs, once per run of it, and returns a new fixture; the fixture's suite
// hooks run as they do for TEST_F. A test added to a suite that already has
// tests joins that suite.

#include <gtest/internal/registration.h>
#include <gtest/internal/test.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace testing {
namespace internal {

// Adds the test SUITE.NAME, which `make(made_by)` makes; before
// InitGoogleTest it takes its place with the tests written in the program,
// after it, behind every test there is. The texts are copied; a null
// type_param or value_param is none. Returns what the test will say about
// itself. From one thread, before RUN_ALL_TESTS: called from a test, it
// fails that test, registers nothing and returns nullptr.
TestInfo* AddProgrammaticTest(const char* suite, const char* name, const char* type_param,
                              const char* value_param, const char* file, int line,
                              Test* (*make)(void*), std::shared_ptr<void> made_by,
                              Hook set_up_suite, Hook tear_down_suite);

template <class Factory>
Test* MakeWithFactory(void* factory) {
    return (*static_cast<Factory*>(factory))();
}

// The suite hooks of the fixture a factory makes, which a program's fixture
// declares public, as GoogleTest asks of it.
template <class Fixture>
void ProgrammaticSetUpSuite() {
    RunSuiteHook(PickHook(&Fixture::SetUpTestSuite, &Fixture::SetUpTestCase, &Test::SetUpTestSuite),
                 true);
}
template <class Fixture>
void ProgrammaticTearDownSuite() {
    RunSuiteHook(
        PickHook(&Fixture::TearDownTestSuite, &Fixture::TearDownTestCase, &Test::TearDownTestSuite),
        false);
}

}  // namespace internal

// The empty pack before `Factory` keeps callers from naming the template's
// arguments, so that the factory's type is always the one deduced.
template <int&... ExplicitArgumentBarrier, class Factory>
TestInfo* RegisterTest(const char* test_suite_name, const char* test_name, const char* type_param,
                       const char* value_param, const char* file, int line, Factory factory) {
    using Fixture = typename std::remove_pointer<decltype(factory())>::type;
    static_assert(std::is_base_of<Test, Fixture>::value,
                  "RegisterTest's factory must return a pointer to a testing::Test");
    using Held = typename std::decay<Factory>::type;
    return internal::AddProgrammaticTest(
        test_suite_name, test_name, type_param, value_param, file, line,
        &internal::MakeWithFactory<Held>, std::make_shared<Held>(std::move(factory)),
        &internal::ProgrammaticSetUpSuite<Fixture>, &internal::ProgrammaticTearDownSuite<Fixture>);
}

}  // namespace testing
