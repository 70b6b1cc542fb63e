#pragma once

// What a test came to, as a listener and a program's own main read it: each
// check that succeeded explicitly, failed or skipped (TestPartResult), what
// the test recorded about itself (TestProperty), and the whole
// (TestResult).

#include <gtest/internal/language.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing {

class TestPartResult {
public:
    // The values GoogleTest gives them, which programs print: an int, as a
    // stream prints a number rather than a character.
    // NOLINTNEXTLINE(performance-enum-size)
    enum Type { kSuccess, kNonFatalFailure, kFatalFailure, kSkip };

    // `file` nullptr for a result reported nowhere; `line` -1 then.
    TestPartResult(Type type, const char* file, int line, const char* message)
        : type_(type),
          file_(file == nullptr ? "" : file),
          has_file_(file != nullptr),
          line_(line),
          message_(message == nullptr ? "" : message) {}

    GTEST_COMPAT_NODISCARD_ Type type() const { return type_; }
    GTEST_COMPAT_NODISCARD_ const char* file_name() const {
        return has_file_ ? file_.c_str() : nullptr;
    }
    GTEST_COMPAT_NODISCARD_ int line_number() const { return line_; }
    // The message without a stack trace; no stack trace is ever added here.
    GTEST_COMPAT_NODISCARD_ const char* summary() const { return message_.c_str(); }
    GTEST_COMPAT_NODISCARD_ const char* message() const { return message_.c_str(); }
    GTEST_COMPAT_NODISCARD_ bool passed() const { return type_ == kSuccess; }
    GTEST_COMPAT_NODISCARD_ bool skipped() const { return type_ == kSkip; }
    GTEST_COMPAT_NODISCARD_ bool failed() const {
        return type_ == kNonFatalFailure || type_ == kFatalFailure;
    }
    GTEST_COMPAT_NODISCARD_ bool nonfatally_failed() const { return type_ == kNonFatalFailure; }
    GTEST_COMPAT_NODISCARD_ bool fatally_failed() const { return type_ == kFatalFailure; }

private:
    Type type_;
    std::string file_;
    bool has_file_;
    int line_;
    std::string message_;
};

class TestProperty {
public:
    TestProperty(const std::string& key, const std::string& value) : key_(key), value_(value) {}
    GTEST_COMPAT_NODISCARD_ const char* key() const { return key_.c_str(); }
    GTEST_COMPAT_NODISCARD_ const char* value() const { return value_.c_str(); }
    void SetValue(const std::string& value) { value_ = value; }

private:
    std::string key_;
    std::string value_;
};

namespace internal {
class ResultWriter;
}  // namespace internal

class TestResult {
public:
    TestResult() = default;

    GTEST_COMPAT_NODISCARD_ bool Passed() const { return !Skipped() && !Failed(); }
    GTEST_COMPAT_NODISCARD_ bool Skipped() const;
    GTEST_COMPAT_NODISCARD_ bool Failed() const;
    GTEST_COMPAT_NODISCARD_ bool HasFatalFailure() const;
    GTEST_COMPAT_NODISCARD_ bool HasNonfatalFailure() const;
    GTEST_COMPAT_NODISCARD_ int total_part_count() const { return static_cast<int>(parts_.size()); }
    GTEST_COMPAT_NODISCARD_ int test_property_count() const {
        return static_cast<int>(properties_.size());
    }
    // REQUIRES: 0 <= i < total_part_count(); else the program ends, as
    // GoogleTest's does.
    GTEST_COMPAT_NODISCARD_ const TestPartResult& GetTestPartResult(int i) const;
    // REQUIRES: 0 <= i < test_property_count(); else the program ends.
    GTEST_COMPAT_NODISCARD_ const TestProperty& GetTestProperty(int i) const;
    // Milliseconds.
    GTEST_COMPAT_NODISCARD_ std::int64_t elapsed_time() const { return elapsed_ms_; }
    // Milliseconds since the epoch.
    GTEST_COMPAT_NODISCARD_ std::int64_t start_timestamp() const { return start_ms_; }

private:
    friend class internal::ResultWriter;
    std::vector<TestPartResult> parts_{};
    std::vector<TestProperty> properties_{};
    std::int64_t elapsed_ms_ = 0;
    std::int64_t start_ms_ = 0;

public:
    TestResult(const TestResult&) = delete;
    TestResult& operator=(const TestResult&) = delete;
};

}  // namespace testing
