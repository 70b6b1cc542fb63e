#pragma once

// What a program hears of its run (TestEventListener and the list of them,
// TestEventListeners) and a suite as a listener or a program's main reads it
// (TestSuite).
//
// A test's own events (its suite's start and end, its start, each check
// that succeeded explicitly, failed or skipped, its end) come in the process
// that runs the test, on the thread that runs it; the run's (the program's
// and each iteration's start and end, the environments') in the process the
// program was started as, which reports.

#include <gtest/internal/language.h>
#include <gtest/internal/results.h>
#include <gtest/internal/test.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing {

class TestSuite {
public:
    GTEST_COMPAT_NODISCARD_ const char* name() const { return name_.c_str(); }
    // The type of a typed suite, nullptr otherwise.
    GTEST_COMPAT_NODISCARD_ const char* type_param() const {
        return type_param_.empty() ? nullptr : type_param_.c_str();
    }
    GTEST_COMPAT_NODISCARD_ bool should_run() const { return test_to_run_count() > 0; }
    GTEST_COMPAT_NODISCARD_ int successful_test_count() const;
    GTEST_COMPAT_NODISCARD_ int skipped_test_count() const;
    GTEST_COMPAT_NODISCARD_ int failed_test_count() const;
    GTEST_COMPAT_NODISCARD_ int reportable_disabled_test_count() const;
    GTEST_COMPAT_NODISCARD_ int disabled_test_count() const;
    GTEST_COMPAT_NODISCARD_ int reportable_test_count() const;
    GTEST_COMPAT_NODISCARD_ int test_to_run_count() const;
    GTEST_COMPAT_NODISCARD_ int total_test_count() const { return static_cast<int>(tests_.size()); }
    GTEST_COMPAT_NODISCARD_ bool Passed() const { return !Failed(); }
    GTEST_COMPAT_NODISCARD_ bool Failed() const;
    // Milliseconds, and milliseconds since the epoch.
    GTEST_COMPAT_NODISCARD_ std::int64_t elapsed_time() const { return elapsed_ms_; }
    GTEST_COMPAT_NODISCARD_ std::int64_t start_timestamp() const { return start_ms_; }
    // The i-th test of the suite, or nullptr.
    GTEST_COMPAT_NODISCARD_ const TestInfo* GetTestInfo(int i) const;
    // What the suite's own set-up and tear-down recorded.
    GTEST_COMPAT_NODISCARD_ const TestResult& ad_hoc_test_result() const { return ad_hoc_; }

    TestSuite(std::string name, std::string type_param)
        : name_(std::move(name)), type_param_(std::move(type_param)) {}
    TestSuite(const TestSuite&) = delete;
    TestSuite& operator=(const TestSuite&) = delete;

private:
    friend class internal::ResultWriter;
    std::string name_;
    std::string type_param_;
    std::vector<const TestInfo*> tests_{};
    TestResult ad_hoc_{};
    std::int64_t elapsed_ms_ = 0;
    std::int64_t start_ms_ = 0;
};

// The older name of a suite.
using TestCase = TestSuite;

class TestEventListener {
public:
    virtual ~TestEventListener() = default;

    virtual void OnTestProgramStart(const UnitTest& unit_test) = 0;
    virtual void OnTestIterationStart(const UnitTest& unit_test, int iteration) = 0;
    virtual void OnEnvironmentsSetUpStart(const UnitTest& unit_test) = 0;
    virtual void OnEnvironmentsSetUpEnd(const UnitTest& unit_test) = 0;
    virtual void OnTestSuiteStart(const TestSuite& /*test_suite*/) {}
    virtual void OnTestCaseStart(const TestCase& /*test_case*/) {}
    virtual void OnTestStart(const TestInfo& test_info) = 0;
    virtual void OnTestDisabled(const TestInfo& /*test_info*/) {}
    virtual void OnTestPartResult(const TestPartResult& test_part_result) = 0;
    virtual void OnTestEnd(const TestInfo& test_info) = 0;
    virtual void OnTestSuiteEnd(const TestSuite& /*test_suite*/) {}
    virtual void OnTestCaseEnd(const TestCase& /*test_case*/) {}
    virtual void OnEnvironmentsTearDownStart(const UnitTest& unit_test) = 0;
    virtual void OnEnvironmentsTearDownEnd(const UnitTest& unit_test) = 0;
    virtual void OnTestIterationEnd(const UnitTest& unit_test, int iteration) = 0;
    virtual void OnTestProgramEnd(const UnitTest& unit_test) = 0;
};

// A listener that does nothing, for one that names only what it hears.
class EmptyTestEventListener : public TestEventListener {
public:
    void OnTestProgramStart(const UnitTest& /*unit_test*/) override {}
    void OnTestIterationStart(const UnitTest& /*unit_test*/, int /*iteration*/) override {}
    void OnEnvironmentsSetUpStart(const UnitTest& /*unit_test*/) override {}
    void OnEnvironmentsSetUpEnd(const UnitTest& /*unit_test*/) override {}
    void OnTestSuiteStart(const TestSuite& /*test_suite*/) override {}
    void OnTestCaseStart(const TestCase& /*test_case*/) override {}
    void OnTestStart(const TestInfo& /*test_info*/) override {}
    void OnTestDisabled(const TestInfo& /*test_info*/) override {}
    void OnTestPartResult(const TestPartResult& /*test_part_result*/) override {}
    void OnTestEnd(const TestInfo& /*test_info*/) override {}
    void OnTestSuiteEnd(const TestSuite& /*test_suite*/) override {}
    void OnTestCaseEnd(const TestCase& /*test_case*/) override {}
    void OnEnvironmentsTearDownStart(const UnitTest& /*unit_test*/) override {}
    void OnEnvironmentsTearDownEnd(const UnitTest& /*unit_test*/) override {}
    void OnTestIterationEnd(const UnitTest& /*unit_test*/, int /*iteration*/) override {}
    void OnTestProgramEnd(const UnitTest& /*unit_test*/) override {}
};

// The run's listeners, in order: start events reach them first to last,
// end events last to first. The list owns what it holds.
class TestEventListeners {
public:
    // Takes ownership of `listener`.
    void Append(TestEventListener* listener);
    // Takes `listener` out of the list and hands its ownership to the
    // caller; nullptr when the list does not hold it.
    TestEventListener* Release(TestEventListener* listener);
    // The harness's console report, or nullptr once released: released, the
    // run prints no report of its own on standard output.
    GTEST_COMPAT_NODISCARD_ TestEventListener* default_result_printer() const { return printer_; }
    // The document --gtest_output asks for, or nullptr when none was asked
    // for or it was released: released, no document is written.
    GTEST_COMPAT_NODISCARD_ TestEventListener* default_xml_generator() const;

    TestEventListeners();
    ~TestEventListeners();
    TestEventListeners(const TestEventListeners&) = delete;
    TestEventListeners& operator=(const TestEventListeners&) = delete;

private:
    friend class internal::ResultWriter;
    std::vector<TestEventListener*> listeners_;
    TestEventListener* printer_;
    TestEventListener* document_;
};

}  // namespace testing
