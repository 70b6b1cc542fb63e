// The run as a whole: the model of suites and tests UnitTest answers from,
// what the process that reports learns of each result from the harness, and
// the run's own events, which the program's listeners hear there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <harness/front_end.hpp>

#include "run_model.hpp"
#include "test_state.hpp"

namespace testing {
namespace internal {
namespace {

// What UnitTest answers from. AddToModel fills the suites and names first; Observer then resets
// and refills results, times and iteration state as the harness reports each run.
struct Model {
    // Deques: the model hands out pointers into them.
    std::deque<TestSuite> suites;
    // While the table is handed over.
    std::unordered_map<std::string, std::size_t> suite_by_name;
    // By the registry's copy of each name, which lives as long as the
    // program; sorted on first use (Find).
    std::vector<std::pair<std::string_view, TestInfo*>> by_name;
    // Cleared by AddToModel with each test it adds and set again by Find.
    bool sorted = false;
    TestResult ad_hoc;
    std::int64_t start_ms = 0;
    // Stays 0 from the start of a run until run_finished stores the total.
    std::int64_t elapsed_ms = 0;
    // A check failed outside every test (a suite's set-up, say).
    bool run_failed = false;
    // The run this process reported, counted from 0; -1 before the first.
    int iteration = -1;
    // Whether the last iteration's end was told.
    bool iteration_ended = true;
    // Empty until the folder has been noted, which is how NoteOriginalWorkingDir knows whether it
    // still has work to do.
    std::string original_dir;
};

// Never destroyed: a listener may read it from an exit handler.
Model& model() {
    // Built on first call, so registration can reach it whatever the order in which static objects
    // are initialized.
    static Model& instance = *new Model;
    return instance;
}

const UnitTest& Unit() {
    return *UnitTest::GetInstance();
}

// Calls `event` on each listener, in list order when `forward` is set and in reverse otherwise.
// Start events go forward and end events backward, so listeners nest: with A then B in the list, A
// hears a start first and an end last.
template <class Event>
void ToAll(bool forward, Event event) {
    const std::vector<TestEventListener*>& all =
        ResultWriter::Listeners(UnitTest::GetInstance()->listeners());
    if (forward) {
        for (TestEventListener* listener : all) {
            event(*listener);
        }
    } else {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            event(**it);
        }
    }
}

// Closes the iteration run_started opened. Both the next plan and the end of the program call
// this, and the flag makes the second call for the same iteration do nothing.
void TellIterationEnd(Model& m) {
    if (m.iteration_ended) {
        return;
    }
    m.iteration_ended = true;
    ToAll(true, [](TestEventListener& l) { l.OnEnvironmentsTearDownStart(Unit()); });
    ToAll(false, [](TestEventListener& l) { l.OnEnvironmentsTearDownEnd(Unit()); });
    const int iteration = m.iteration;
    ToAll(false, [iteration](TestEventListener& l) { l.OnTestIterationEnd(Unit(), iteration); });
}

// "FILE:LINE" as a part's file and line; nowhere for anything else.
std::pair<std::string, int> PlaceOf(std::string_view position) {
    // The last colon is the one that counts, so a path may hold colons itself: "C:/a.cpp:12" gives
    // "C:/a.cpp" and 12.
    const std::size_t colon = position.rfind(':');
    int line = -1;
    if (colon != std::string_view::npos) {
        const std::string_view digits = position.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), line);
        // The number must fill the whole rest of the text. "a.cpp:12x", "a.cpp:" and a number too
        // large for an int all give no place.
        if (error == std::errc() && end == digits.data() + digits.size()) {
            return {std::string(position.substr(0, colon)), line};
        }
    }
    return {std::string(), -1};
}

// An empty file name is passed on as a null pointer, which stands for an unknown file.
TestPartResult PartOf(TestPartResult::Type type, std::string_view position,
                      const std::string& text) {
    const auto [file, line] = PlaceOf(position);
    return {type, file.empty() ? nullptr : file.c_str(), line, text.c_str()};
}

// The cast cuts off fractions: 1,999,999 nanoseconds become 1 millisecond.
std::int64_t Milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

using Named = std::pair<std::string_view, TestInfo*>;

// Looks a test up by its full name, or returns nullptr. The first lookup after registration pays
// for a sort; later ones are binary searches.
TestInfo* Find(Model& m, std::string_view name) {
    if (!m.sorted) {
        std::ranges::sort(m.by_name, {}, &Named::first);
        m.sorted = true;
        // The map serves registration only and is freed here. A test added after this point would
        // not find its existing suite and would open a second one of the same name, so the
        // handover must be complete before the first lookup.
        m.suite_by_name = {};
    }
    const auto at = std::ranges::lower_bound(m.by_name, name, {}, &Named::first);
    // lower_bound gives the first name not less than the one asked for, which may be a different
    // name or the end.
    return at != m.by_name.end() && at->first == name ? at->second : nullptr;
}

// A test's end as the reporter keeps it until the run is over: the times,
// and the rest only where there is any.
struct Ended {
    // Points at the registered test, whose result Record fills in.
    TestInfo* info;
    std::int64_t start_ms;
    std::int64_t elapsed_ms;
    // Null for a test with no failures, no properties and no skip.
    std::unique_ptr<::harness::FrontEndTestEnd> rest;
};

// Writes one kept test end into the test's result and adds its times to its suite. It relies on
// planned having zeroed the suite's times for this iteration, as they accumulate here.
void Record(const Ended& ended) {
    TestResult& result = ResultWriter::ResultOf(*ended.info);
    ResultWriter::Clear(result);
    if (const ::harness::FrontEndTestEnd* end = ended.rest.get()) {
        for (const auto& failure : end->failures) {
            // Each failure becomes a non-fatal part, whatever kind of check reported it.
            ResultWriter::AddPart(
                result, PartOf(TestPartResult::kNonFatalFailure, failure.position, failure.text));
        }
        if (end->verdict == ::harness::FrontEndTestEnd::Verdict::Skipped) {
            ResultWriter::AddPart(
                result, PartOf(TestPartResult::kSkip, end->skip_position, end->skip_message));
        }
        for (const auto& [key, value] : end->properties) {
            ResultWriter::SetProperty(result, key, value);
        }
    }
    ResultWriter::SetTimes(result, ended.start_ms, ended.elapsed_ms);
    TestSuite& suite = SuiteOf(*ended.info);
    // A start of 0 means no test of the suite has been recorded yet; without that case the minimum
    // would stay 0. Tests starting at 500 and 300 that took 20 and 30 ms leave the suite with
    // start 300 and elapsed 50.
    const std::int64_t suite_start = suite.start_timestamp() == 0
                                         ? ended.start_ms
                                         : std::min(suite.start_timestamp(), ended.start_ms);
    // The suite's time is the sum of its tests' times, not the span from first start to last end.
    ResultWriter::SetTimes(suite, suite_start, suite.elapsed_time() + ended.elapsed_ms);
}

// The process that reports hears the run from the harness.
class Observer final : public ::harness::FrontEndObserver {
public:
    void planned(std::span<const ::harness::FrontEndPlanned> tests) override {
        Model& m = model();
        // The last iteration's end is told before its results are cleared.
        TellIterationEnd(m);
        // Every test is deselected and emptied first, so one that is missing from the new plan
        // keeps neither its selection nor its result from the iteration before.
        for (const Named& named : m.by_name) {
            ResultWriter::Select(*named.second, false, false);
            ResultWriter::Clear(ResultWriter::ResultOf(*named.second));
        }
        for (TestSuite& suite : m.suites) {
            ResultWriter::SetTimes(suite, 0, 0);
        }
        std::size_t runs = 0;
        for (const ::harness::FrontEndPlanned& test : tests) {
            // A planned name with no test in the model is passed over.
            if (TestInfo* info = Find(m, test.name)) {
                // Each planned test found here is reportable, even if it is not going to run.
                ResultWriter::Select(*info, test.runs, true);
                runs += test.runs ? 1 : 0;
            }
        }
        // Makes room for one end per running test, so that test_ended need not move the list while
        // the run is under way.
        ended_.reserve(runs);
        m.run_failed = false;
    }

    void run_started() override {
        Model& m = model();
        m.start_ms = NowMs();
        m.elapsed_ms = 0;
        // The count starts at -1, so the first run makes it 0 and is the one that announces the
        // program's start. Later iterations skip that event.
        if (++m.iteration == 0) {
            ToAll(true, [](TestEventListener& l) { l.OnTestProgramStart(Unit()); });
        }
        // From here on an iteration end is owed, and TellIterationEnd will deliver it.
        m.iteration_ended = false;
        const int iteration = m.iteration;
        ToAll(true,
              [iteration](TestEventListener& l) { l.OnTestIterationStart(Unit(), iteration); });
        // The set-up events are sent back to back as the run starts; no set-up work is done
        // between them here.
        ToAll(true, [](TestEventListener& l) { l.OnEnvironmentsSetUpStart(Unit()); });
        ToAll(false, [](TestEventListener& l) { l.OnEnvironmentsSetUpEnd(Unit()); });
    }

    // Kept until the run is over: the records they go to live in pages the
    // executors forked from this process share with it while they run, and
    // a write to one would copy it.
    void test_ended(std::string_view name, const ::harness::FrontEndTestEnd& end) override {
        TestInfo* info = Find(model(), name);
        if (info == nullptr) {
            return;
        }
        // A plain end needs just its times, which spares a copy of the harness's record for each
        // such test.
        const bool plain = end.failures.empty() && end.properties.empty() &&
                           end.verdict != ::harness::FrontEndTestEnd::Verdict::Skipped;
        // `end` is a reference to the harness's record, so whatever is needed after this call is
        // copied into the list.
        ended_.push_back(
            {.info = info,
             .start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             end.started.time_since_epoch())
                             .count(),
             .elapsed_ms = Milliseconds(end.duration),
             .rest = plain ? nullptr : std::make_unique<::harness::FrontEndTestEnd>(end)});
    }

    // Moves the kept ends into the model. The iteration's end event is not sent here but by the
    // next planned call or by FinishRunForListeners, so listeners then find the results filled in.
    void run_finished(std::chrono::nanoseconds elapsed, bool failed) override {
        for (const Ended& ended : ended_) {
            Record(ended);
        }
        // Swapping with an empty vector gives the memory back, which clear() would not be bound to
        // do.
        std::vector<Ended>().swap(ended_);
        Model& m = model();
        m.elapsed_ms = Milliseconds(elapsed);
        m.run_failed = failed;
    }

private:
    std::vector<Ended> ended_;
};

// Never destroyed, because PrepareRunForListeners hands its address to the harness.
Observer& observer() {
    static Observer& instance = *new Observer;
    return instance;
}

template <class Predicate>
int CountSuites(Predicate predicate) {
    const Model& m = model();
    return static_cast<int>(std::ranges::count_if(m.suites, predicate));
}

template <class Count>
int SumOverSuites(Count count) {
    const Model& m = model();
    return std::accumulate(m.suites.begin(), m.suites.end(), 0,
                           [&](int sum, const TestSuite& suite) { return sum + count(suite); });
}

}  // namespace

void ResultWriter::Clear(TestResult& result) {
    // Written only when it differs: an executor shares the page with the
    // process it was forked from until it writes.
    if (!result.parts_.empty() || !result.properties_.empty() || result.elapsed_ms_ != 0 ||
        result.start_ms_ != 0) {
        result.parts_.clear();
        result.properties_.clear();
        result.elapsed_ms_ = 0;
        result.start_ms_ = 0;
    }
}

void ResultWriter::AddPart(TestResult& result, TestPartResult part) {
    result.parts_.push_back(std::move(part));
}

// Keys are compared one by one, so a result holds at most one property per key: recording "a"=1,
// "b"=2, "a"=3 leaves "a"=3, "b"=2.
void ResultWriter::SetProperty(TestResult& result, const std::string& key,
                               const std::string& value) {
    for (TestProperty& property : result.properties_) {
        if (key == property.key()) {
            property.SetValue(value);
            return;
        }
    }
    result.properties_.emplace_back(key, value);
}

void ResultWriter::SetTimes(TestResult& result, std::int64_t start_ms, std::int64_t elapsed_ms) {
    result.start_ms_ = start_ms;
    result.elapsed_ms_ = elapsed_ms;
}

TestResult& ResultWriter::ResultOf(const TestInfo& info) {
    // The model owns every TestInfo it hands out as const.
    return const_cast<TestInfo&>(info).result_;
}

// Sets both flags together, so a caller has to state each of them; planned uses false, false to
// take a test out of the run.
void ResultWriter::Select(TestInfo& info, bool should_run, bool reportable) {
    info.should_run_ = should_run;
    info.reportable_ = reportable;
}

void ResultWriter::SetSuite(TestInfo& info, TestSuite& suite) {
    info.suite_of_ = &suite;
}

TestSuite& ResultWriter::SuiteOf(const TestInfo& info) {
    // The model owns every suite it hands out as const.
    return const_cast<TestSuite&>(*info.suite_of_);
}

void ResultWriter::MarkDisabled(TestInfo& info, bool disabled) {
    info.disabled_ = disabled;
}

// The suite keeps the address of `info`, which must therefore stay where it is for as long as the
// suite is read.
void ResultWriter::AddTest(TestSuite& suite, const TestInfo& info) {
    suite.tests_.push_back(&info);
}

void ResultWriter::SetTimes(TestSuite& suite, std::int64_t start_ms, std::int64_t elapsed_ms) {
    suite.start_ms_ = start_ms;
    suite.elapsed_ms_ = elapsed_ms;
}

void AddToModel(TestInfo& info, std::string_view full_name, bool disabled) {
    Model& m = model();
    // The map holds indices into the deque. With two suites present, the first test of a new one
    // maps its name to 2, the place emplace_back then fills; for a known name emplace changes
    // nothing and yields the earlier index.
    const auto [at, added] = m.suite_by_name.emplace(info.test_suite_name(), m.suites.size());
    if (added) {
        // The suite takes its type parameter from its first test, with an empty text when there is
        // none.
        m.suites.emplace_back(info.test_suite_name(),
                              info.type_param() != nullptr ? info.type_param() : "");
    }
    TestSuite& suite = m.suites[at->second];
    ResultWriter::AddTest(suite, info);
    ResultWriter::MarkDisabled(info, disabled);
    // Just a view of the name is stored, so `full_name` must not be a temporary.
    m.by_name.emplace_back(full_name, &info);
    m.sorted = false;
    ResultWriter::SetSuite(info, suite);
}

TestSuite& SuiteOf(const TestInfo& info) {
    return ResultWriter::SuiteOf(info);
}

const TestSuite* CurrentSuite() {
    const TestInfo* info = CurrentState().info;
    // Outside a test the state holds no TestInfo, and the answer is nullptr.
    return info != nullptr ? &SuiteOf(*info) : nullptr;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Must come before the harness's front end starts. The listener list is read at this moment, so a
// listener added or removed later does not change these settings.
void PrepareRunForListeners() {
    const TestEventListeners& listeners = UnitTest::GetInstance()->listeners();
    // A listener of the program's own makes the harness run one test at a time.
    const bool own = ResultWriter::HasOwn(listeners);
    ::harness::set_front_end_run({.observer = &observer(),
                                  .console_report = ResultWriter::HasPrinter(listeners),
                                  .document = ResultWriter::HasDocument(listeners),
                                  .one_test_at_a_time = own});
}

void FinishRunForListeners() {
    Model& m = model();
    // No run was started in this process, so its listeners were not told of a program start and
    // must not hear an end.
    if (m.iteration < 0) {
        return;
    }
    // The last iteration has no following plan to close it, so it is closed here, ahead of the
    // program's end.
    TellIterationEnd(m);
    ToAll(false, [](TestEventListener& l) { l.OnTestProgramEnd(Unit()); });
}

void NoteOriginalWorkingDir() {
    Model& m = model();
    // The first folder noted stays, even if the program changes its working folder afterwards.
    if (!m.original_dir.empty()) {
        return;
    }
    std::string folder(256, '\0');
    // ERANGE means the buffer is too small, so it doubles from 256 to 512 and on. Any other error
    // leaves the folder empty, and a later call tries again.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return;
        }
        folder.resize(folder.size() * 2);
    }
    // The buffer is longer than the path; it is cut at the terminator getcwd wrote.
    folder.resize(folder.find('\0'));
    m.original_dir = std::move(folder);
}

}  // namespace internal

UnitTest* UnitTest::GetInstance() {
    // Never destroyed, as the model it answers from.
    static UnitTest& instance = *new UnitTest;
    return &instance;
}

TestEventListeners& UnitTest::listeners() {
    static TestEventListeners& instance = *new TestEventListeners;
    return instance;
}

const char* UnitTest::original_working_dir() const {
    // Covers a program that asks before the folder was noted at initialization; the answer is then
    // the folder at the time of asking, or an empty text if it cannot be read.
    internal::NoteOriginalWorkingDir();
    return internal::model().original_dir.c_str();
}

const TestSuite* UnitTest::current_test_suite() const {
    return internal::CurrentSuite();
}

const TestInfo* UnitTest::current_test_info() const {
    return internal::CurrentState().info;
}

int UnitTest::random_seed() const {
    return GTEST_FLAG_GET(random_seed);
}

int UnitTest::successful_test_suite_count() const {
    // A suite with no test selected to run is left out, so it counts neither as successful nor as
    // failed.
    return internal::CountSuites(
        [](const TestSuite& suite) { return suite.should_run() && suite.Passed(); });
}
int UnitTest::failed_test_suite_count() const {
    return internal::CountSuites(
        [](const TestSuite& suite) { return suite.should_run() && suite.Failed(); });
}
int UnitTest::total_test_suite_count() const {
    return static_cast<int>(internal::model().suites.size());
}
int UnitTest::test_suite_to_run_count() const {
    return internal::CountSuites([](const TestSuite& suite) { return suite.should_run(); });
}
int UnitTest::successful_test_count() const {
    // The test counts are summed afresh from the suites on each call. In the reporting process a
    // run's results reach them at run_finished, so these counts do not grow test by test.
    return internal::SumOverSuites([](const TestSuite& s) { return s.successful_test_count(); });
}
int UnitTest::skipped_test_count() const {
    return internal::SumOverSuites([](const TestSuite& s) { return s.skipped_test_count(); });
}
int UnitTest::failed_test_count() const {
    return internal::SumOverSuites([](const TestSuite& s) { return s.failed_test_count(); });
}
int UnitTest::reportable_disabled_test_count() const {
    return internal::SumOverSuites(
        [](const TestSuite& s) { return s.reportable_disabled_test_count(); });
}
int UnitTest::disabled_test_count() const {
    return internal::SumOverSuites([](const TestSuite& s) { return s.disabled_test_count(); });
}
int UnitTest::reportable_test_count() const {
    return internal::SumOverSuites([](const TestSuite& s) { return s.reportable_test_count(); });
}
int UnitTest::total_test_count() const {
    return internal::SumOverSuites([](const TestSuite& s) { return s.total_test_count(); });
}
int UnitTest::test_to_run_count() const {
    return internal::SumOverSuites([](const TestSuite& s) { return s.test_to_run_count(); });
}
std::int64_t UnitTest::start_timestamp() const {
    return internal::model().start_ms;
}
std::int64_t UnitTest::elapsed_time() const {
    return internal::model().elapsed_ms;
}
bool UnitTest::Passed() const {
    const internal::Model& m = internal::model();
    // Failed suites alone are not enough: a check that failed outside every test shows in
    // `run_failed` or the ad hoc result.
    return failed_test_suite_count() == 0 && !m.ad_hoc.Failed() && !m.run_failed;
}
const TestSuite* UnitTest::GetTestSuite(int i) const {
    const internal::Model& m = internal::model();
    // Suites are numbered in the order their first tests were registered. With three suites, 0 to
    // 2 are valid, and -1 or 3 gives nullptr.
    return i < 0 || i >= total_test_suite_count() ? nullptr
                                                  : &m.suites[static_cast<std::size_t>(i)];
}
const TestResult& UnitTest::ad_hoc_test_result() const {
    return internal::model().ad_hoc;
}

}  // namespace testing
