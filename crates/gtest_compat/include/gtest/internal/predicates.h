#pragma once

// The predicate-formatters a suite passes to EXPECT_PRED_FORMAT2 and
// ASSERT_PRED_FORMAT2: substring tests and floating-point ordering that
// forgives the last few units of precision.

#include <string>

#include <gtest/gtest-assertion-result.h>

namespace testing {

// Whether `needle` occurs in `haystack`; two null pointers match each other
// and nothing else.
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text, const char* needle,
                            const char* haystack);
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text,
                            const wchar_t* needle, const wchar_t* haystack);
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text,
                            const std::string& needle, const std::string& haystack);
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text,
                            const std::wstring& needle, const std::wstring& haystack);

AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const char* needle, const char* haystack);
AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const wchar_t* needle, const wchar_t* haystack);
AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const std::string& needle, const std::string& haystack);
AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const std::wstring& needle, const std::wstring& haystack);

// left <= right, where values within four units in the last place of each
// other count as equal.
AssertionResult FloatLE(const char* left_text, const char* right_text, float left, float right);
AssertionResult DoubleLE(const char* left_text, const char* right_text, double left, double right);

}  // namespace testing
