// testing::Test and how one test runs, the environments, and what a test
// may ask about its run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest-spi.h>
#include <harness/check.hpp>
#include <harness/front_end.hpp>

#include "run_model.hpp"
#include "table.hpp"
#include "test_state.hpp"

namespace testing {

Test::Test() = default;
Test::~Test() = default;
void Test::SetUp() {}
void Test::TearDown() {}

bool Test::HasFatalFailure() {
    return internal::HasFailureOf(true);
}
bool Test::HasNonfatalFailure() {
    return internal::HasFailureOf(false);
}
bool Test::IsSkipped() {
    return internal::CurrentState().skipped;
}

// A reserved key is refused with a nonfatal failure and nothing is stored. The match is exact and
// on the whole key, so "name" is refused while "Name" or "filename" passes.
void Test::RecordProperty(const std::string& key, const std::string& value) {
    // The attributes a document gives every test itself.
    static constexpr std::string_view kReserved[] = {"classname",  "name",        "status", "time",
                                                     "type_param", "value_param", "file",   "line"};
    const internal::TestState& state = internal::CurrentState();
    if (std::ranges::find(kReserved, key) != std::end(kReserved)) {
        internal::ReportFailure(false,
                                "Failed\nReserved key used in RecordProperty(): " + key +
                                    " ('classname', 'name', 'status', 'time', 'type_param', "
                                    "'value_param', 'file', and 'line' are reserved by Google "
                                    "Test)",
                                state.where);
        return;
    }
    // A suite's set-up and tear-down run in the record of a test; what they
    // record is not that test's.
    if (state.info != nullptr) {
        ::harness::detail::record_test_property(key, value);
        // Stored a second time in the test's own result, so the harness's record and the
        // TestResult carry the same property.
        internal::ResultWriter::SetProperty(internal::ResultWriter::ResultOf(*state.info), key,
                                            value);
    }
}

namespace internal {
namespace {

// Runs `body`; an exception it throws is a fatal failure that says where it
// was thrown, as "C++ exception with description ... thrown in PHASE.".
template <class Body>
void Guarded(Body& body, const char* phase) {
    const ::harness::detail::Thrown thrown =
        ::harness::detail::catch_thrown(body, &CaughtIs<NeverThrown>);
    if (!thrown.threw) {
        return;
    }
    const CaughtException& caught = LastCaught();
    std::string message = caught.is_std
                              ? "C++ exception with description \"" + caught.what + "\" thrown in "
                              : std::string("Unknown C++ exception thrown in ");
    // With phase "SetUp()" and a std exception saying "boom" the text ends as: C++ exception with
    // description "boom" thrown in SetUp().
    message.append(phase).append(".");
    ReportFailure(true, message, CurrentState().where);
}

}  // namespace

// Each phase is guarded on its own, so an exception in one becomes a failure and control still
// reaches the tear-down and the delete. The object the factory returns is owned here.
void RunTest(Test* (*factory)()) {
    Test* test = nullptr;
    auto construct = [&] { test = factory(); };
    Guarded(construct, "the test fixture's constructor");
    // Still null when the constructor threw: there is no object to set up, tear down or delete.
    if (test == nullptr) {
        return;
    }
    // Held by reference, so the check below sees a skip that SetUp() has just asked for.
    const TestState& state = CurrentState();
    auto set_up = [&] { test->SetUp(); };
    Guarded(set_up, "SetUp()");
    // A nonfatal failure in SetUp() does not keep the body from running; a fatal one or a skip
    // does.
    if (!Test::HasFatalFailure() && !state.skipped) {
        auto body = [&] { test->TestBody(); };
        Guarded(body, "the test body");
    }
    auto tear_down = [&] { test->TearDown(); };
    Guarded(tear_down, "TearDown()");
    auto destroy = [&] { delete test; };
    Guarded(destroy, "the test fixture's destructor");
}

// Runs the hook under a fresh state and puts the test's own state back afterwards, so what the
// hook does to the state does not leak into the test whose record it runs in.
void RunSuiteHook(void (*hook)(), bool set_up) {
    TestState& state = CurrentState();
    TestState saved = std::move(state);
    BeginTestState(saved.where);
    std::vector<ExpectedFailure> failures;
    {
        // Its failures are no test's.
        const FailureExpectation taken(false);
        auto run = [&] { hook(); };
        Guarded(run, "the test suite's set-up or tear-down");
        failures = taken.Taken();
    }
    state = std::move(saved);
    // Called after a success too: that erases the mark an earlier failed set-up left, and the
    // suite's tests run again. A tear-down leaves the mark alone.
    if (set_up) {
        NoteSuiteSetUp(!failures.empty());
    }
    if (failures.empty()) {
        return;
    }
    std::string text;
    for (const ExpectedFailure& failure : failures) {
        if (!text.empty()) {
            text += '\n';
        }
        text.append(failure.file).append(":").append(std::to_string(failure.line));
        text.append(": Failure\n").append(failure.message);
    }
    ::harness::detail::record_suite_failure(CurrentSuiteName(), set_up, text);
}

namespace {

struct Environments {
    std::vector<std::unique_ptr<Environment>> all;
    std::once_flag set_up_once;
    bool set_up_failed = false;
};

// Built on first use, so a program may add environments while its statics are still being
// initialised.
Environments& environments() {
    static Environments instance;
    return instance;
}

void TearDownEnvironments() {
    Environments& envs = environments();
    // Reverse order of adding: with A then B added, B is torn down before A, which it may depend
    // on.
    for (auto it = envs.all.rbegin(); it != envs.all.rend(); ++it) {
        Environment* environment = it->get();
        auto tear_down = [environment] { environment->TearDown(); };
        Guarded(tear_down, "the environment's TearDown()");
    }
}

}  // namespace

// The first caller does the work while concurrent callers wait in call_once; later ones just read
// the stored outcome.
bool SetUpEnvironments() {
    Environments& envs = environments();
    std::call_once(envs.set_up_once, [&envs] {
        if (envs.all.empty()) {
            return;
        }
        TestState& state = CurrentState();
        // Compared as a count, since the running test's state may already hold failures: 1 before
        // and 1 after is a success, 1 before and 2 after is not.
        const int fatal_before = state.fatal_failures;
        // A failure does not end the loop; the remaining environments are still set up.
        for (const auto& environment : envs.all) {
            Environment* e = environment.get();
            auto set_up = [e] { e->SetUp(); };
            Guarded(set_up, "the environment's SetUp()");
        }
        envs.set_up_failed = state.fatal_failures != fatal_before || state.skipped;
        // The skip belongs to the environment. Left set, it would pass for the test's own, and
        // RunCurrentEntry would record a skip even after a failure.
        state.skipped = false;
        // Registered after the list's static was constructed, so at exit it runs before that
        // static is destroyed.
        std::atexit(&TearDownEnvironments);
    });
    return !envs.set_up_failed;
}

}  // namespace internal

// Takes ownership; the returned pointer is only for the caller's use and must not be deleted. Add
// environments before the first test runs, as the list is set up only once.
Environment* AddGlobalTestEnvironment(Environment* environment) {
    if (environment != nullptr) {
        internal::environments().all.emplace_back(environment);
    }
    return environment;
}

namespace {

// "/x" becomes "/x/", "/x/" stays as it is, and an empty path becomes "/".
std::string AsFolder(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

std::string TempDir() {
    for (const char* variable : {"TEST_TMPDIR", "TMPDIR"}) {
        // A variable set to an empty text counts as unset, so the next one is tried.
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return AsFolder(value);
        }
    }
    return "/tmp/";
}

std::string SrcDir() {
    if (const char* value = std::getenv("TEST_SRCDIR"); value != nullptr && *value != '\0') {
        return AsFolder(value);
    }
    std::error_code error;
    // The error_code overload reports an unreadable working directory without throwing; "./" then
    // stands in.
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string("./") : AsFolder(here.string());
}

// Expects the raw status from wait, not an exit code. The exit code is meaningful only after a
// normal exit, hence WIFEXITED first; a process ended by a signal does not match.
bool ExitedWithCode::operator()(int exit_status) const {
    return WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == exit_code_;
}

bool KilledBySignal::operator()(int exit_status) const {
    return WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == signum_;
}

}  // namespace testing
