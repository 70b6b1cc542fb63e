// The front end's table of tests: filled while the program starts, handed
// to the harness once, in GoogleTest's order, each test under its
// GoogleTest name; and what runs when the harness runs one of them.

#include "table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <harness/fixture.hpp>
#include <harness/front_end.hpp>
#include <harness/harness.hpp>
#include <harness/registry.hpp>

#include "bridge.hpp"
#include "run_model.hpp"
#include "test_state.hpp"

namespace testing::internal {
namespace {

struct Entry {
    TestSpec spec;
    TestInfo* info = nullptr;
    const ::harness::SuiteHooks* hooks = nullptr;
};

struct Table {
    // Static tests in the order they were written, then what the
    // parameterised suites make.
    std::vector<TestSpec> specs;
    std::vector<TestSpec> verifications;
    std::set<std::string> allowed_uninstantiated;
    // Type-parameterised pattern suites, in the order they were registered,
    // and those instantiated.
    std::vector<std::pair<std::string, SourcePoint>> typed_patterns;
    std::set<std::string> typed_instantiated;
    // Deques: the harness holds pointers into both.
    std::deque<Entry> entries;
    std::deque<::harness::SuiteHooks> hooks;
    std::deque<std::string> suite_names;
    // Each suite's hooks, by its name: a test registered after the hand-over
    // joins its suite's.
    std::unordered_map<std::string, std::size_t> hooks_by_suite;
    std::deque<TestInfo> infos;
    // The files the program named for the tests it registered, kept here as
    // it need not keep its own texts.
    std::deque<std::string> files;
    // What each test shows beside its name: the type or value it was made for.
    std::deque<std::string> shown;
    bool handed_over = false;
    // A test of this process has started: the table no longer grows.
    std::atomic<bool> running{false};
    // The suites whose set-up failed, while their tests skip.
    std::mutex failed_set_ups_mutex;
    std::set<const ::harness::SuiteHooks*> failed_set_ups;  // guarded by the mutex
};

// Never destroyed: every process of a run, each executor too, would free
// thousands of records at exit into pages it shares with the others, a page
// copy each, and the harness keeps pointers into it to the end.
Table& table() {
    static Table& instance = *new Table;
    return instance;
}

// A suite's set-up and tear-down as the harness runs them, in the record
// of the suite's first and last test: the program's listeners hear the
// suite begin before its own set-up and end after its tear-down.
void SuiteSetUp() {
    const Entry& entry = table().entries[::harness::detail::current_row()];
    TestSuite& suite = SuiteOf(*entry.info);
    if (HasOwnListeners()) {
        ResultWriter::SetTimes(suite, NowMs(), 0);
    }
    NotifySuiteStart(suite);
    if (entry.spec.set_up_suite != nullptr) {
        entry.spec.set_up_suite();
    }
}

void SuiteTearDown() {
    const Entry& entry = table().entries[::harness::detail::current_row()];
    if (entry.spec.tear_down_suite != nullptr) {
        entry.spec.tear_down_suite();
    }
    TestSuite& suite = SuiteOf(*entry.info);
    if (HasOwnListeners()) {
        ResultWriter::SetTimes(suite, suite.start_timestamp(), NowMs() - suite.start_timestamp());
    }
    NotifySuiteEnd(suite);
}

std::string SuppressionAdvice(const std::string& fixture) {
    return "\n\nTo suppress this error for this test suite, insert the following line (in a "
           "non-header) in the namespace it is defined in:\n\n"
           "GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(" +
           fixture + ");";
}

// A failing test for each type-parameterised pattern suite registered and
// never instantiated.
void ReportUninstantiatedTypedSuites(Table& t) {
    for (const auto& [fixture, where] : t.typed_patterns) {
        if (t.typed_instantiated.contains(fixture) || t.allowed_uninstantiated.contains(fixture)) {
            continue;
        }
        TestSpec spec;
        spec.suite = "GoogleTestVerification";
        spec.name = "UninstantiatedTypeParameterizedTestSuite<" + fixture + ">";
        spec.where = where;
        spec.failure = "Type parameterized test suite " + fixture +
                       " is defined via REGISTER_TYPED_TEST_SUITE_P, but never instantiated via "
                       "INSTANTIATE_TYPED_TEST_SUITE_P. None of the test cases will run.\n\n"
                       "Ideally, TYPED_TEST_P definitions should only ever be included as part "
                       "of binaries that intend to use them. (As opposed to, for example, being "
                       "placed in a library that may be linked in to get other utilities.)" +
                       SuppressionAdvice(fixture);
        t.verifications.push_back(std::move(spec));
    }
}

bool IsDisabled(std::string_view name) {
    return name.starts_with("DISABLED_");
}

void RunCurrentEntry();

bool SuiteSetUpFailed(const ::harness::SuiteHooks& hooks) {
    Table& t = table();
    const std::scoped_lock lock(t.failed_set_ups_mutex);
    return t.failed_set_ups.contains(&hooks);
}

::harness::TestOutcome RunRegistered() {
    table().running.store(true, std::memory_order_relaxed);
    const Entry& entry = table().entries[::harness::detail::current_row()];
    ::harness::detail::run_in_suite(*entry.hooks, &RunCurrentEntry);
    return {};
}

void RunCurrentEntry() {
    const Entry& entry = table().entries[::harness::detail::current_row()];
    BeginTestState(entry.spec.where);
    TestState& state = CurrentState();
    state.info = entry.info;
    state.param = entry.spec.param;
    TestResult& result = ResultWriter::ResultOf(*entry.info);
    ResultWriter::Clear(result);
    // Timed only for the program's listeners: the record shares its page
    // with the process this one was forked from until it is written.
    const bool heard = HasOwnListeners();
    const std::int64_t start = heard ? NowMs() : 0;
    NotifyTestStart(*entry.info);
    std::optional<std::string> skip;
    // A skip the test did not ask for itself is shown where it is written.
    std::string skip_position =
        std::string(entry.spec.where.file) + ":" + std::to_string(entry.spec.where.line);
    if (!SetUpEnvironments()) {
        skip = "the global test environment's set-up failed";
    } else if (SuiteSetUpFailed(*entry.hooks)) {
        skip = "the set-up of the suite failed";
    } else if (!entry.spec.failure.empty()) {
        ReportFailure(false, entry.spec.failure, entry.spec.where);
    } else {
        RunTest(entry.spec.factory);
        if (state.skipped) {
            skip = state.skip_message;
            skip_position = state.skip_position;
        }
    }
    if (heard) {
        ResultWriter::SetTimes(result, start, NowMs() - start);
    }
    // What a listener reports here counts against the test, which is still
    // running.
    NotifyTestEnd(*entry.info);
    const bool failed = Test::HasFailure();
    state.info = nullptr;
    state.param = nullptr;
    state.runs_test = false;
    // After a failure the skip is only shown: the failure decides.
    if (skip && (!failed || state.skipped)) {
        ::harness::detail::record_skip_at(skip_position);
        ::harness::skip(*skip);
    }
}

// Suites in the order their first test appears, each suite's tests in
// their order.
std::vector<TestSpec> InSuiteOrder(std::vector<TestSpec> specs) {
    std::unordered_map<std::string, std::size_t> group_of;
    std::vector<std::vector<TestSpec>> groups;
    for (TestSpec& spec : specs) {
        const auto [at, added] = group_of.emplace(spec.suite, groups.size());
        if (added) {
            groups.emplace_back();
        }
        groups[at->second].push_back(std::move(spec));
    }
    std::vector<TestSpec> ordered;
    ordered.reserve(specs.size());
    for (std::vector<TestSpec>& group : groups) {
        for (TestSpec& spec : group) {
            ordered.push_back(std::move(spec));
        }
    }
    return ordered;
}

const ::harness::SuiteHooks& HooksOf(Table& t, const TestSpec& spec) {
    const auto [at, added] = t.hooks_by_suite.emplace(spec.suite, t.hooks.size());
    if (added) {
        const std::string& name = t.suite_names.emplace_back(spec.suite);
        t.hooks.push_back({name, &SuiteSetUp, &SuiteTearDown});
    }
    return t.hooks[at->second];
}

TestInfo& InfoOf(Table& t, const TestSpec& spec) {
    return t.infos.emplace_back(spec.suite, spec.name, spec.type_param, spec.value_param,
                                spec.where.file, static_cast<int>(spec.where.line));
}

// Registers one test with the harness, in its suite, as the next row.
void HandOne(Table& t, TestSpec spec) {
    const ::harness::SuiteHooks& hooks = HooksOf(t, spec);
    const bool disabled = IsDisabled(spec.suite) || IsDisabled(spec.name);
    const std::string full_name = spec.suite + "." + spec.name;
    const SourcePoint where = spec.where;
    const std::string& shown =
        t.shown.emplace_back(::harness::front_end_display_name(spec.type_param, spec.value_param));
    TestInfo* info = spec.info != nullptr ? spec.info : &InfoOf(t, spec);
    const std::size_t row = t.entries.size();
    t.entries.push_back({std::move(spec), info, &hooks});
    const ::harness::TestDescriptor& registered = ::harness::register_member(
        full_name, &RunRegistered, {.ignored = disabled, .display_name = shown}, PositionOf(where),
        {.row = row, .suite = &hooks});
    AddToModel(*info, registered.name, disabled);
}

// Makes the running test with the factory the program registered it with.
Test* MakeProgrammatic() {
    const Entry& entry = table().entries[::harness::detail::current_row()];
    return entry.spec.make(entry.spec.made_by.get());
}

void HandOver(Table& t) {
    std::vector<TestSpec> all = InSuiteOrder(std::exchange(t.specs, {}));
    // The parameterised suites make their tests now, after the static ones.
    ExpandParamSuites();
    ReportUninstantiatedTypedSuites(t);
    std::vector<TestSpec> made = InSuiteOrder(std::exchange(t.specs, {}));
    for (TestSpec& spec : made) {
        all.push_back(std::move(spec));
    }
    // Last, as GoogleTest lists them: the tests that stand for a mistake.
    for (TestSpec& spec : t.verifications) {
        all.push_back(std::move(spec));
    }
    for (TestSpec& spec : all) {
        HandOne(t, std::move(spec));
    }
}

}  // namespace

void AddTestSpec(TestSpec spec) {
    table().specs.push_back(std::move(spec));
}

bool AddTest(const char* suite, const char* name, Factory factory, Hook set_up_suite,
             Hook tear_down_suite, const SourcePoint& where) noexcept {
    AddTestEntry(suite, name, {}, factory, set_up_suite, tear_down_suite, where);
    return true;
}

void AddTestEntry(std::string suite, std::string name, std::string type_param, Factory factory,
                  Hook set_up_suite, Hook tear_down_suite, const SourcePoint& where) noexcept {
    TestSpec spec;
    spec.suite = std::move(suite);
    spec.name = std::move(name);
    spec.type_param = std::move(type_param);
    spec.factory = factory;
    spec.set_up_suite = set_up_suite;
    spec.tear_down_suite = tear_down_suite;
    spec.where = where;
    AddTestSpec(std::move(spec));
}

TestInfo* AddProgrammaticTest(const char* suite, const char* name, const char* type_param,
                              const char* value_param, const char* file, int line,
                              Test* (*make)(void*), std::shared_ptr<void> made_by,
                              Hook set_up_suite, Hook tear_down_suite) {
    Table& t = table();
    if (t.running.load(std::memory_order_relaxed)) {
        // The harness already holds the run's tests, and threads read the
        // table: a test added now would run nowhere.
        ReportFailure(false,
                      "RegisterTest was called while the tests run; register tests before "
                      "RUN_ALL_TESTS()",
                      {file != nullptr ? file : "", static_cast<std::uint32_t>(line), 0});
        return nullptr;
    }
    TestSpec spec;
    spec.suite = suite;
    spec.name = name;
    spec.type_param = type_param != nullptr ? type_param : "";
    spec.value_param = value_param != nullptr ? value_param : "";
    spec.factory = &MakeProgrammatic;
    spec.make = make;
    spec.made_by = std::move(made_by);
    spec.set_up_suite = set_up_suite;
    spec.tear_down_suite = tear_down_suite;
    spec.where = {t.files.emplace_back(file != nullptr ? file : "").c_str(),
                  static_cast<std::uint32_t>(line), 0};
    spec.info = &InfoOf(t, spec);
    TestInfo* info = spec.info;
    // Before the hand-over it waits in the table, to be ordered with the
    // tests written in the program; after it, the harness's order puts it
    // with its suite.
    if (t.handed_over) {
        HandOne(t, std::move(spec));
    } else {
        AddTestSpec(std::move(spec));
    }
    return info;
}

void AllowUninstantiated(const char* fixture) noexcept {
    table().allowed_uninstantiated.emplace(fixture);
}

void ReportUninstantiatedSuite(const std::string& fixture, const SourcePoint& where,
                               bool has_tests) {
    Table& t = table();
    if (t.allowed_uninstantiated.contains(fixture)) {
        return;
    }
    TestSpec spec;
    spec.suite = "GoogleTestVerification";
    spec.name = "UninstantiatedParameterizedTestSuite<" + fixture + ">";
    spec.where = where;
    spec.failure =
        has_tests
            ? "Parameterized test suite " + fixture +
                  " is defined via TEST_P, but never instantiated. None of the test cases will "
                  "run. Either no INSTANTIATE_TEST_SUITE_P is provided or the only ones "
                  "provided expand to nothing.\n\nIdeally, TEST_P definitions should only ever "
                  "be included as part of binaries that intend to use them. (As opposed to, for "
                  "example, being placed in a library that may be linked in to get other "
                  "utilities.)"
            : "Parameterized test suite " + fixture +
                  " is instantiated via INSTANTIATE_TEST_SUITE_P, but no tests are defined via "
                  "TEST_P . No test cases will run.\n\nIdeally, INSTANTIATE_TEST_SUITE_P should "
                  "only ever be invoked from code that always depend on code that provides "
                  "TEST_P. Failing to do so is often an indication of dead code, e.g. the last "
                  "TEST_P was removed but the rest got left behind.";
    spec.failure += SuppressionAdvice(fixture);
    t.verifications.push_back(std::move(spec));
}

void AddTypedPatternSuite(const char* fixture, const SourcePoint& where) {
    table().typed_patterns.emplace_back(fixture, where);
}

void MarkTypedPatternInstantiated(const char* fixture) {
    table().typed_instantiated.emplace(fixture);
}

bool IsValidParamName(const std::string& name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
}

std::string ParamNameProblem(const std::string& name, const std::vector<std::string>& taken,
                             const SourcePoint& where) {
    const std::string at =
        std::string(", in ") + where.file + " line " + std::to_string(where.line);
    if (!IsValidParamName(name)) {
        return "Parameterized test name '" + name + "' is invalid" + at;
    }
    if (std::ranges::find(taken, name) != taken.end()) {
        return "Duplicate parameterized test name '" + name + "'" + at;
    }
    return {};
}

std::vector<std::string> SplitTestNames(TextView registered_view) {
    std::string_view registered = registered_view;
    std::vector<std::string> names;
    while (!registered.empty()) {
        const std::size_t comma = registered.find(',');
        std::string_view name = registered.substr(0, comma);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())) != 0) {
            name.remove_prefix(1);
        }
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())) != 0) {
            name.remove_suffix(1);
        }
        names.emplace_back(name);
        if (comma == std::string_view::npos) {
            break;
        }
        registered.remove_prefix(comma + 1);
    }
    return names;
}

const std::string& CurrentSuiteName() {
    return table().entries[::harness::detail::current_row()].spec.suite;
}

void NoteSuiteSetUp(bool failed) {
    Table& t = table();
    const ::harness::SuiteHooks* hooks = t.entries[::harness::detail::current_row()].hooks;
    const std::scoped_lock lock(t.failed_set_ups_mutex);
    if (failed) {
        t.failed_set_ups.insert(hooks);
    } else {
        t.failed_set_ups.erase(hooks);
    }
}

const void* CurrentParam() {
    return CurrentState().param;
}

void HandTestsToHarness() {
    Table& t = table();
    if (!t.handed_over) {
        t.handed_over = true;
        HandOver(t);
    }
}

}  // namespace testing::internal
