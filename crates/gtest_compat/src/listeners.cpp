// The program's listeners: the list, the stand-ins for the harness's own
// report and document, and the events of one test as the process that runs
// it delivers them; the records they read (TestResult, TestSuite).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <utility>

#include <harness/front_end.hpp>

#include "run_model.hpp"
#include "test_state.hpp"

namespace testing {
namespace {

// Stands in the list for what the harness's reporter does: releasing it
// tells the run to leave that out.
class HarnessReport final : public EmptyTestEventListener {};

[[noreturn]] void OutOfRange(const char* what, int i) {
    std::fprintf(stderr, "%s: index %d is out of range\n", what, i);
    std::abort();
}

}  // namespace

bool TestResult::Skipped() const {
    return !Failed() && std::ranges::any_of(parts_, &TestPartResult::skipped);
}
bool TestResult::Failed() const {
    return std::ranges::any_of(parts_, &TestPartResult::failed);
}
bool TestResult::HasFatalFailure() const {
    return std::ranges::any_of(parts_, &TestPartResult::fatally_failed);
}
bool TestResult::HasNonfatalFailure() const {
    return std::ranges::any_of(parts_, &TestPartResult::nonfatally_failed);
}
const TestPartResult& TestResult::GetTestPartResult(int i) const {
    if (i < 0 || i >= total_part_count()) {
        OutOfRange("TestResult::GetTestPartResult", i);
    }
    return parts_[static_cast<std::size_t>(i)];
}
const TestProperty& TestResult::GetTestProperty(int i) const {
    if (i < 0 || i >= test_property_count()) {
        OutOfRange("TestResult::GetTestProperty", i);
    }
    return properties_[static_cast<std::size_t>(i)];
}

namespace {

template <class Predicate>
int CountOf(const std::vector<const TestInfo*>& tests, Predicate predicate) {
    return static_cast<int>(std::ranges::count_if(tests, predicate));
}

}  // namespace

int TestSuite::successful_test_count() const {
    return CountOf(tests_,
                   [](const TestInfo* t) { return t->should_run() && t->result()->Passed(); });
}
int TestSuite::skipped_test_count() const {
    return CountOf(tests_,
                   [](const TestInfo* t) { return t->should_run() && t->result()->Skipped(); });
}
int TestSuite::failed_test_count() const {
    return CountOf(tests_,
                   [](const TestInfo* t) { return t->should_run() && t->result()->Failed(); });
}
int TestSuite::reportable_disabled_test_count() const {
    return CountOf(tests_, [](const TestInfo* t) {
        return t->is_reportable() && internal::ResultWriter::IsDisabled(*t);
    });
}
int TestSuite::disabled_test_count() const {
    return CountOf(tests_,
                   [](const TestInfo* t) { return internal::ResultWriter::IsDisabled(*t); });
}
int TestSuite::reportable_test_count() const {
    return CountOf(tests_, [](const TestInfo* t) { return t->is_reportable(); });
}
int TestSuite::test_to_run_count() const {
    return CountOf(tests_, [](const TestInfo* t) { return t->should_run(); });
}
bool TestSuite::Failed() const {
    return failed_test_count() > 0 || ad_hoc_.Failed();
}
const TestInfo* TestSuite::GetTestInfo(int i) const {
    return i < 0 || i >= total_test_count() ? nullptr : tests_[static_cast<std::size_t>(i)];
}

TestEventListeners::TestEventListeners()
    : printer_(new HarnessReport), document_(new HarnessReport) {
    listeners_ = {printer_, document_};
}

TestEventListeners::~TestEventListeners() {
    for (TestEventListener* listener : listeners_) {
        delete listener;
    }
}

void TestEventListeners::Append(TestEventListener* listener) {
    if (listener != nullptr) {
        listeners_.push_back(listener);
    }
}

TestEventListener* TestEventListeners::Release(TestEventListener* listener) {
    const auto at = std::ranges::find(listeners_, listener);
    if (listener == nullptr || at == listeners_.end()) {
        return nullptr;
    }
    listeners_.erase(at);
    if (listener == printer_) {
        printer_ = nullptr;
    }
    if (listener == document_) {
        document_ = nullptr;
    }
    return listener;
}

TestEventListener* TestEventListeners::default_xml_generator() const {
    return GTEST_FLAG_GET(output).empty() ? nullptr : document_;
}

namespace internal {

bool ResultWriter::HasOwn(const TestEventListeners& listeners) {
    return std::ranges::any_of(listeners.listeners_, [&](const TestEventListener* l) {
        return l != listeners.printer_ && l != listeners.document_;
    });
}

namespace {

// What a listener writes goes to the process's standard output and error,
// as the program's own writes outside a test would, not into the running
// test's captured output; inside CaptureStdout it goes where the capture
// takes the stream, as it would under GoogleTest.
// Where the calling thread's listener output goes now.
struct ListenerStreams {
    int depth = 0;
    // Indexed by standard_error.
    bool diverted[2] = {false, false};
};
thread_local ListenerStreams t_streams;

void Divert(bool standard_error, bool on) {
    ::harness::detail::divert_thread_output(standard_error, !on ? -1 : standard_error ? 2 : 1);
}

class ListenerOutput {
public:
    ListenerOutput() {
        // A listener's event inside another's (a failure it reports) writes
        // where the outer one does.
        if (t_streams.depth++ != 0 ||
            !ResultWriter::HasPrinter(UnitTest::GetInstance()->listeners())) {
            // Without the console report the run does not capture: the
            // streams are the process's already.
            return;
        }
        for (const bool standard_error : {false, true}) {
            if (!StreamCaptured(standard_error)) {
                Divert(standard_error, true);
                t_streams.diverted[standard_error] = true;
            }
        }
    }
    ~ListenerOutput() {
        if (--t_streams.depth != 0) {
            return;
        }
        for (const bool standard_error : {false, true}) {
            if (std::exchange(t_streams.diverted[standard_error], false)) {
                Divert(standard_error, false);
            }
        }
    }
    ListenerOutput(const ListenerOutput&) = delete;
    ListenerOutput& operator=(const ListenerOutput&) = delete;
};

const std::vector<TestEventListener*>& All() {
    return ResultWriter::Listeners(UnitTest::GetInstance()->listeners());
}

bool Heard() {
    return HasOwnListeners();
}

// Start events reach the listeners first to last.
template <class Event>
void Forward(Event event) {
    if (!Heard()) {
        return;
    }
    const ListenerOutput output;
    for (TestEventListener* listener : All()) {
        event(*listener);
    }
}

// End events last to first.
template <class Event>
void Backward(Event event) {
    if (!Heard()) {
        return;
    }
    const ListenerOutput output;
    const std::vector<TestEventListener*>& all = All();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        event(**it);
    }
}

thread_local bool t_hearing_part = false;
std::mutex g_part_mutex;

}  // namespace

TestOutputScope::TestOutputScope() {
    for (const bool standard_error : {false, true}) {
        if (t_streams.diverted[standard_error]) {
            Divert(standard_error, false);
        }
    }
}

TestOutputScope::~TestOutputScope() {
    for (const bool standard_error : {false, true}) {
        if (t_streams.diverted[standard_error]) {
            Divert(standard_error, true);
        }
    }
}

bool HasOwnListeners() {
    return ResultWriter::HasOwn(UnitTest::GetInstance()->listeners());
}

void NotifySuiteStart(const TestSuite& suite) {
    Forward([&](TestEventListener& l) { l.OnTestSuiteStart(suite); });
    Forward([&](TestEventListener& l) { l.OnTestCaseStart(suite); });
}

void NotifySuiteEnd(const TestSuite& suite) {
    Backward([&](TestEventListener& l) { l.OnTestSuiteEnd(suite); });
    Backward([&](TestEventListener& l) { l.OnTestCaseEnd(suite); });
}

void NotifyTestStart(const TestInfo& info) {
    Forward([&](TestEventListener& l) { l.OnTestStart(info); });
}

void NotifyTestEnd(const TestInfo& info) {
    Backward([&](TestEventListener& l) { l.OnTestEnd(info); });
}

void NotifyTestPart(const TestPartResult& part) {
    if (const TestInfo* info = CurrentState().info) {
        ResultWriter::AddPart(ResultWriter::ResultOf(*info), part);
    }
    if (t_hearing_part) {
        return;
    }
    t_hearing_part = true;
    {
        const std::scoped_lock lock(g_part_mutex);
        Forward([&](TestEventListener& l) { l.OnTestPartResult(part); });
    }
    t_hearing_part = false;
}

}  // namespace internal
}  // namespace testing
