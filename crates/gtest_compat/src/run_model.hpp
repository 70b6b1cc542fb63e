#pragma once

// The run as the front end models it for UnitTest, TestSuite and the
// program's listeners: every test's TestInfo in its suite, in the order the
// run lists them; what each process has learnt of their results; and the
// events the program's listeners hear.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace testing::internal {

// What only the front end writes of the records a program reads.
class ResultWriter {
public:
    static void Clear(TestResult& result);
    static void AddPart(TestResult& result, TestPartResult part);
    // A key recorded again keeps its place with the later value.
    static void SetProperty(TestResult& result, const std::string& key, const std::string& value);
    static void SetTimes(TestResult& result, std::int64_t start_ms, std::int64_t elapsed_ms);
    [[nodiscard]] static TestResult& ResultOf(const TestInfo& info);
    static void Select(TestInfo& info, bool should_run, bool reportable);
    static void MarkDisabled(TestInfo& info, bool disabled);
    static void SetSuite(TestInfo& info, TestSuite& suite);
    [[nodiscard]] static TestSuite& SuiteOf(const TestInfo& info);
    [[nodiscard]] static bool IsDisabled(const TestInfo& info) { return info.disabled_; }
    static void AddTest(TestSuite& suite, const TestInfo& info);
    static void SetTimes(TestSuite& suite, std::int64_t start_ms, std::int64_t elapsed_ms);
    [[nodiscard]] static const std::vector<TestEventListener*>& Listeners(
        const TestEventListeners& listeners) {
        return listeners.listeners_;
    }
    // Whether the list holds a listener of the program's own.
    [[nodiscard]] static bool HasOwn(const TestEventListeners& listeners);
    [[nodiscard]] static bool HasPrinter(const TestEventListeners& listeners) {
        return listeners.printer_ != nullptr;
    }
    [[nodiscard]] static bool HasDocument(const TestEventListeners& listeners) {
        return listeners.document_ != nullptr;
    }
};

// Adds `info`, registered as `full_name` (the registry's copy, which lives
// as long as the program), to the model: its suite is made when it is the
// first of it. REQUIRES: while the table is handed over.
void AddToModel(TestInfo& info, std::string_view full_name, bool disabled);

// The suite of the test the calling thread runs, or nullptr.
[[nodiscard]] const TestSuite* CurrentSuite();
[[nodiscard]] TestSuite& SuiteOf(const TestInfo& info);

// Milliseconds since the epoch, now.
[[nodiscard]] std::int64_t NowMs();

// Whether the program has a listener of its own.
[[nodiscard]] bool HasOwnListeners();

// The events of one test, in the process that runs it, on its thread; each
// does nothing while the program has no listener of its own.
void NotifySuiteStart(const TestSuite& suite);
void NotifySuiteEnd(const TestSuite& suite);
void NotifyTestStart(const TestInfo& info);
void NotifyTestEnd(const TestInfo& info);
// Records `part` on the test the calling thread runs, if any, and tells the
// listeners. A part reported while a listener hears one is recorded only.
void NotifyTestPart(const TestPartResult& part);

// While it lives, what the calling thread writes goes where the running
// test's output goes, also inside a listener's event: for the report of a
// failure a listener adds, which is the test's.
class TestOutputScope {
public:
    TestOutputScope();
    ~TestOutputScope();
    TestOutputScope(const TestOutputScope&) = delete;
    TestOutputScope& operator=(const TestOutputScope&) = delete;
};

// Settles, before the run, what the program's listeners ask of it, and has
// the process that reports hear the run for them.
void PrepareRunForListeners();
// The run's end events, once the reports are out; nothing when this
// process did not report a run.
void FinishRunForListeners();

// Notes the working folder, once, for original_working_dir.
void NoteOriginalWorkingDir();

// Whether CaptureStdout (or, with `standard_error`, CaptureStderr) holds
// the stream now.
[[nodiscard]] bool StreamCaptured(bool standard_error);

}  // namespace testing::internal
