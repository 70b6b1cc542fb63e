#pragma once

// testing::Test and what a test may ask about itself and its run:
// TestInfo, UnitTest::GetInstance()->current_test_info(), Environment.

#include <gtest/internal/language.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace testing {

class Test;
class TestInfo;

namespace internal {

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

// What the running test is.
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
    GTEST_COMPAT_NODISCARD_ bool should_run() const { return true; }

    TestInfo(std::string suite, std::string name, std::string type_param, std::string value_param,
             std::string file, int line)
        : suite_(std::move(suite)),
          name_(std::move(name)),
          type_param_(std::move(type_param)),
          value_param_(std::move(value_param)),
          file_(std::move(file)),
          line_(line) {}

private:
    std::string suite_;
    std::string name_;
    std::string type_param_;
    std::string value_param_;
    std::string file_;
    int line_;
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

// The run as a whole, as far as a test asks about it.
class UnitTest {
public:
    static UnitTest* GetInstance();
    // The test running on the calling thread, or nullptr.
    GTEST_COMPAT_NODISCARD_ const TestInfo* current_test_info() const;
    GTEST_COMPAT_NODISCARD_ int random_seed() const;

private:
    UnitTest() = default;
};

// A folder for temporary files, ending in '/': TEST_TMPDIR when the
// environment gives one, else TMPDIR, else /tmp/.
GTEST_COMPAT_NODISCARD_ std::string TempDir();
// The folder of the test's data files, ending in '/': TEST_SRCDIR when the
// environment gives one, else the working folder.
GTEST_COMPAT_NODISCARD_ std::string SrcDir();

}  // namespace testing
