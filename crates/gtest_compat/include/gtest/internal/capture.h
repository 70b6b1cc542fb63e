#pragma once

// What a test writes to standard output or standard error between
// CaptureStdout() (CaptureStderr()) and GetCapturedStdout()
// (GetCapturedStderr()), returned to it instead of shown: through the C++
// streams, C stdio or the descriptor itself. One capture of each stream at
// a time; while it lasts, the descriptor of the whole process is taken, as
// GoogleTest takes it.

#include <gtest/internal/language.h>

#include <string>

namespace testing {
namespace internal {

void CaptureStdout();
void CaptureStderr();
GTEST_COMPAT_NODISCARD_ std::string GetCapturedStdout();
GTEST_COMPAT_NODISCARD_ std::string GetCapturedStderr();

}  // namespace internal
}  // namespace testing
