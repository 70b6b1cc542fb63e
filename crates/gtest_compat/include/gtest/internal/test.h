#pragma once

// testing::Test and what a test may ask about itself and its run:
// TestInfo, UnitTest (the run as a whole), Environment.

#include <gtest/internal/language.h>
#include <gtest/internal/results.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace testing {

class Test;
class TestInfo;
class TestSuite;
class TestEventListeners;

namespace internal {

class ResultWriter;

// Runs one test: constructs it, set-up, body (unless the set-up failed
// fatally or skipped), tear-down, destroys it; exceptions from each become
// failures that say where they came from.
void RunTest(Test* (*factory)());

// Misspellings a fixture might override by mistake are compile errors.
struct Setup_should_be_spelled_SetUp {};

}  // namespace internal

class Test {
public:
    virtual ~Test();

    // Once per suite, before its first test and after its last. The
    // TestCase spellings are the older names of the same hooks.
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    static void SetUpTestCase() {}
    static void TearDownTestCase() {}

    // What the running test has reported so far, on its thread.
    static bool HasFatalFailure();
    static bool HasNonfatalFailure();
    static bool HasFailure() { return HasFatalFailure() || HasNonfatalFailure(); }
    static bool IsSkipped();

    // A key and value the running test records about itself.
    static void RecordProperty(const std::string& key, const std::string& value);
    template <class T, std::enable_if_t<std::is_arithmetic<T>::value, int> = 0>
    static void RecordProperty(const std::string& key, T value) {
        RecordProperty(key, std::to_string(value));
    }

protected:
    Test();
    virtual void SetUp();
    virtual void TearDown();

private:
    virtual void TestBody() = 0;
    // A fixture that writes Setup() instead of SetUp() fails to compile.
    virtual internal::Setup_should_be_spelled_SetUp* Setup() { return nullptr; }

    friend void internal::RunTest(Test* (*factory)());

public:
    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;
};

// One test of the program: its names, where it is written, whether this
// run runs it, and what it came to.
class TestInfo {
public:
    GTEST_COMPAT_NODISCARD_ const char* test_suite_name() const { return suite_.c_str(); }
    GTEST_COMPAT_NODISCARD_ const char* test_case_name() const { return suite_.c_str(); }
    GTEST_COMPAT_NODISCARD_ const char* name() const { return name_.c_str(); }
    // The type of a typed test, the printed parameter of a parameterised
    // one; nullptr otherwise.
    GTEST_COMPAT_NODISCARD_ const char* type_param() const {
        return type_param_.empty() ? nullptr : type_param_.c_str();
    }
    GTEST_COMPAT_NODISCARD_ const char* value_param() const {
        return value_param_.empty() ? nullptr : value_param_.c_str();
    }
    GTEST_COMPAT_NODISCARD_ const char* file() const { return file_.c_str(); }
    GTEST_COMPAT_NODISCARD_ int line() const { return line_; }
    // Whether the run selected it: its name passes the filter, it is not
    // disabled (or disabled tests run too), and it is in this shard.
    GTEST_COMPAT_NODISCARD_ bool should_run() const { return should_run_; }
    // Whether the run reports it: its name passes the filter and it is in
    // this shard.
    GTEST_COMPAT_NODISCARD_ bool is_reportable() const { return reportable_; }
    GTEST_COMPAT_NODISCARD_ bool is_in_another_shard() const { return in_another_shard_; }
    GTEST_COMPAT_NODISCARD_ const TestResult* result() const { return &result_; }

    TestInfo(std::string suite, std::string name, std::string type_param, std::string value_param,
             std::string file, int line)
        : suite_(std::move(suite)),
          name_(std::move(name)),
          type_param_(std::move(type_param)),
          value_param_(std::move(value_param)),
          file_(std::move(file)),
          line_(line) {}
    TestInfo(const TestInfo&) = delete;
    TestInfo& operator=(const TestInfo&) = delete;

private:
    friend class internal::ResultWriter;
    std::string suite_;
    std::string name_;
    std::string type_param_;
    std::string value_param_;
    std::string file_;
    int line_;
    bool disabled_ = false;
    bool should_run_ = false;
    bool reportable_ = false;
    bool in_another_shard_ = false;
    const TestSuite* suite_of_ = nullptr;
    TestResult result_{};
};

// Set up once before the tests of a process run, torn down after them.
class Environment {
public:
    virtual ~Environment() = default;
    virtual void SetUp() {}
    virtual void TearDown() {}

private:
    // An environment that writes Setup() instead of SetUp() fails to compile.
    virtual internal::Setup_should_be_spelled_SetUp* Setup() { return nullptr; }
};

// Takes ownership of `environment`; returns it.
Environment* AddGlobalTestEnvironment(Environment* environment);

// The run as a whole. In the process that runs a test (an executor), what
// it ran; in the process the program was started as, which reports, every
// test's result once each has ended, and the run's once RUN_ALL_TESTS has
// returned.
class UnitTest {
public:
    static UnitTest* GetInstance();

    // The working folder when InitGoogleTest was called.
    GTEST_COMPAT_NODISCARD_ const char* original_working_dir() const;
    // The suite and test running on the calling thread, or nullptr.
    GTEST_COMPAT_NODISCARD_ const TestSuite* current_test_suite() const;
    GTEST_COMPAT_NODISCARD_ const TestSuite* current_test_case() const {
        return current_test_suite();
    }
    GTEST_COMPAT_NODISCARD_ const TestInfo* current_test_info() const;
    GTEST_COMPAT_NODISCARD_ int random_seed() const;

    GTEST_COMPAT_NODISCARD_ int successful_test_suite_count() const;
    GTEST_COMPAT_NODISCARD_ int failed_test_suite_count() const;
    GTEST_COMPAT_NODISCARD_ int total_test_suite_count() const;
    GTEST_COMPAT_NODISCARD_ int test_suite_to_run_count() const;
    GTEST_COMPAT_NODISCARD_ int successful_test_case_count() const {
        return successful_test_suite_count();
    }
    GTEST_COMPAT_NODISCARD_ int failed_test_case_count() const { return failed_test_suite_count(); }
    GTEST_COMPAT_NODISCARD_ int total_test_case_count() const { return total_test_suite_count(); }
    GTEST_COMPAT_NODISCARD_ int test_case_to_run_count() const { return test_suite_to_run_count(); }

    GTEST_COMPAT_NODISCARD_ int successful_test_count() const;
    GTEST_COMPAT_NODISCARD_ int skipped_test_count() const;
    GTEST_COMPAT_NODISCARD_ int failed_test_count() const;
    GTEST_COMPAT_NODISCARD_ int reportable_disabled_test_count() const;
    GTEST_COMPAT_NODISCARD_ int disabled_test_count() const;
    GTEST_COMPAT_NODISCARD_ int reportable_test_count() const;
    GTEST_COMPAT_NODISCARD_ int total_test_count() const;
    GTEST_COMPAT_NODISCARD_ int test_to_run_count() const;

    // Milliseconds since the epoch, and milliseconds.
    GTEST_COMPAT_NODISCARD_ std::int64_t start_timestamp() const;
    GTEST_COMPAT_NODISCARD_ std::int64_t elapsed_time() const;
    GTEST_COMPAT_NODISCARD_ bool Passed() const;
    GTEST_COMPAT_NODISCARD_ bool Failed() const { return !Passed(); }

    // The i-th suite in the order the run lists them, or nullptr.
    GTEST_COMPAT_NODISCARD_ const TestSuite* GetTestSuite(int i) const;
    GTEST_COMPAT_NODISCARD_ const TestSuite* GetTestCase(int i) const { return GetTestSuite(i); }
    // What was recorded outside every test.
    GTEST_COMPAT_NODISCARD_ const TestResult& ad_hoc_test_result() const;
    GTEST_COMPAT_NODISCARD_ TestEventListeners& listeners();

    UnitTest(const UnitTest&) = delete;
    UnitTest& operator=(const UnitTest&) = delete;

private:
    UnitTest() = default;
    ~UnitTest() = default;
};

// A folder for temporary files, ending in '/': TEST_TMPDIR when the
// environment gives one, else TMPDIR, else /tmp/.
GTEST_COMPAT_NODISCARD_ std::string TempDir();
// The folder of the test's data files, ending in '/': TEST_SRCDIR when the
// environment gives one, else the working folder.
GTEST_COMPAT_NODISCARD_ std::string SrcDir();

}  // namespace testing
