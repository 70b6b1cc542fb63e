#pragma once

// testing::Message, the text a user streams after an assertion, and
// testing::AssertionResult, what a predicate that explains itself returns.

#include <gtest/internal/language.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace testing {

namespace internal {
// Whether a value streamed into a message is a null pointer, which reads as
// "(null)".
template <class T>
constexpr bool IsNullPointer(const T&) noexcept {
    return false;
}
template <class T>
constexpr bool IsNullPointer(T* const& value) noexcept {
    return value == nullptr;
}
}  // namespace internal

// The stream is made and destroyed out of line: an assertion that holds
// constructs a Message without compiling a stream's construction inline.
class Message {
public:
    Message();
    Message(const Message& other);
    Message& operator=(const Message&) = delete;
    ~Message();

    template <class T>
    Message& operator<<(const T& value) {
        if (internal::IsNullPointer(value)) {
            return Append("(null)");
        }
        *stream_ << value;
        return *this;
    }
    Message& operator<<(bool value) { return Append(value ? "true" : "false"); }
    Message& operator<<(const char* text) { return Append(text != nullptr ? text : "(null)"); }
    Message& operator<<(const std::string& text) { return Append(text); }
    Message& operator<<(std::ostream& (*manipulator)(std::ostream&));

    GTEST_COMPAT_NODISCARD_ std::string GetString() const;

private:
    Message& Append(internal::TextView text);

    std::unique_ptr<std::ostringstream> stream_;
};

inline std::ostream& operator<<(std::ostream& os, const Message& message) {
    return os << message.GetString();
}

class AssertionResult {
public:
    AssertionResult(const AssertionResult& other);
    AssertionResult& operator=(AssertionResult other) {
        swap(other);
        return *this;
    }
    AssertionResult(AssertionResult&&) noexcept;
    ~AssertionResult();

    // From anything that converts to bool, explicitly or not.
    template <class T, std::enable_if_t<!std::is_convertible<T, AssertionResult>::value, int> = 0>
    explicit AssertionResult(const T& success) : success_(static_cast<bool>(success)), message_() {}

    explicit operator bool() const { return success_; }
    AssertionResult operator!() const {
        AssertionResult negated(!success_);
        if (message_) {
            negated << *message_;
        }
        return negated;
    }

    GTEST_COMPAT_NODISCARD_ const char* message() const {
        return message_ ? message_->c_str() : "";
    }
    GTEST_COMPAT_NODISCARD_ const char* failure_message() const { return message(); }

    template <class T>
    AssertionResult& operator<<(const T& value) {
        Message text;
        text << value;
        append(text.GetString());
        return *this;
    }
    AssertionResult& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        Message text;
        text << manipulator;
        append(text.GetString());
        return *this;
    }

    void swap(AssertionResult& other) noexcept {
        std::swap(success_, other.success_);
        std::swap(message_, other.message_);
    }

private:
    void append(const std::string& text) {
        if (!message_) {
            message_ = std::make_unique<std::string>();
        }
        *message_ += text;
    }

    bool success_;
    std::unique_ptr<std::string> message_;
};

GTEST_COMPAT_NODISCARD_ AssertionResult AssertionSuccess();
GTEST_COMPAT_NODISCARD_ AssertionResult AssertionFailure();
GTEST_COMPAT_NODISCARD_ AssertionResult AssertionFailure(const Message& message);

}  // namespace testing
