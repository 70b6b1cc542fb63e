#pragma once

// Tests defined on a fixture: a type derived from harness::Fixture whose
// constructor sets up what each test needs and whose destructor tears it
// down, with an optional set-up and tear-down per suite:
//
//     struct Store : harness::Fixture {
//         static void set_up_suite() { /* once, before its first test */ }
//         static void tear_down_suite() { /* once, after its last test */ }
//         Store() : db(open_scratch_db()) {}
//         ~Store() override { HARNESS_EXPECT(db.closed_cleanly()); }
//         Db db;
//     };
//     HARNESS_TEST_F(Store, reads_back_a_row) {
//         HARNESS_CHECK_EQ(db.read(1), "one");  // the fixture's members
//     }
//
// Each test is the fixture constructed, the body run as a member of a type
// derived from it, and the fixture destroyed; the destructor runs when the
// test fails or skips too. A fatal check in the destructor fails the test (a
// fixture's destructor may throw a failed check), as does a constructor
// that throws.
//
// The test is named FIXTURE::NAME unless `.suite` names another suite;
// further arguments are TestOptions fields as for HARNESS_TEST.
//
// The per-suite set-up runs once, on the thread of the first selected test
// of the fixture to start, before it (a second test that starts meanwhile
// waits for it); the tear-down runs after the last of them ends, on its
// thread, or at the end of the run when some never ran. When the set-up
// fails (a failed check or an exception), each test of the fixture fails
// with a message that says so, and the tear-down does not run. A process
// that runs one test only (a child of the isolating build, or of run-time
// isolation) runs both around that test.

#include <exception>
#include <source_location>
#include <string_view>
#include <type_traits>

#include <harness/check.hpp>
#include <harness/registry.hpp>

namespace harness {

// The base of every fixture.
class Fixture {
public:
    Fixture() = default;
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    // Potentially throwing, and so is every derived destructor: a failed
    // check in a fixture's destructor then fails its test instead of ending
    // the process.
    virtual ~Fixture() noexcept(false) = default;

    // Hidden by a fixture's own static members of these names.
    static void set_up_suite() {}
    static void tear_down_suite() {}
};

// The per-suite hooks of one fixture type, one object per type.
struct SuiteHooks {
    std::string_view name;
    void (*set_up)();
    void (*tear_down)();
};

namespace detail {

// Runs `test` as one test of the suite of `hooks`: the suite's set-up first
// when none has run in this process, failing the test when the set-up
// failed; the suite's tear-down after it when it was the last test of the
// suite the run selected.
void run_in_suite(const SuiteHooks& hooks, void (*test)());

// Inside a handler of what a fixture's constructor threw: a failed check or
// a skip goes on as it is, anything else fails the test with a message that
// names the fixture.
[[noreturn]] void fixture_construction_failed(std::string_view fixture);

template <class F>
SuiteHooks& suite_hooks_of() {
    static SuiteHooks hooks{{}, &F::set_up_suite, &F::tear_down_suite};
    return hooks;
}

// Constructs the test's fixture, runs the test on it, and destroys it. The
// body's ending is held while the destructor runs, so a throwing destructor
// never throws during an unwinding.
template <class Test>
void run_fixture_test() {
    Test* test = nullptr;
    try {
        test = new Test();
    } catch (...) {
        fixture_construction_failed(suite_hooks_of<typename Test::HarnessFixture>().name);
    }
    std::exception_ptr ending;
    try {
        test->harness_run();
    } catch (...) {
        ending = std::current_exception();
    }
    try {
        delete test;
    } catch (...) {
        // Both failures are recorded; the destructor's is the last.
        ending = std::current_exception();
    }
    if (ending) {
        std::rethrow_exception(ending);
    }
}

template <class Test>
TestOutcome fixture_test() {
    run_in_suite(suite_hooks_of<typename Test::HarnessFixture>(), &run_fixture_test<Test>);
    return {};
}

// Registers a fixture test during static initialisation (see Registration).
template <class F>
void name_suite(std::string_view fixture) noexcept {
    static_assert(std::is_base_of_v<Fixture, F>,
                  "a fixture of HARNESS_TEST_F must derive from harness::Fixture");
    suite_hooks_of<F>().name = fixture;
}

template <class Test>
struct FixtureRegistration {
    FixtureRegistration(std::string_view fixture, std::string_view name, const TestOptions& options,
                        std::source_location where = std::source_location::current()) noexcept {
        name_suite<typename Test::HarnessFixture>(fixture);
        static_cast<void>(
            register_member(name, &fixture_test<Test>, options, where,
                            {.suite = &suite_hooks_of<typename Test::HarnessFixture>()}, fixture));
    }
};

}  // namespace detail
}  // namespace harness

#define HARNESS_DETAIL_TEST_F(fixture, name, id, ...)                                  \
    namespace {                                                                        \
    struct id final : fixture {                                                        \
        using HarnessFixture = fixture;                                                \
        void harness_body();                                                           \
        void harness_run() {                                                           \
            harness_body();                                                            \
        }                                                                              \
    };                                                                                 \
    }                                                                                  \
    [[maybe_unused]] static const ::harness::detail::FixtureRegistration<id>           \
        HARNESS_DETAIL_CONCAT(id, _registration){#fixture, #name,                      \
                                                 ::harness::TestOptions{__VA_ARGS__}}; \
    void id::harness_body()

// Defines the test `name` on the fixture type `fixture`, with the body that
// follows as a member of a type derived from the fixture.
#define HARNESS_TEST_F(fixture, name, ...) \
    HARNESS_DETAIL_TEST_F(fixture, name, HARNESS_DETAIL_UNIQUE(name), __VA_ARGS__)
