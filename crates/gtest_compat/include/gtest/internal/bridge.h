#pragma once

// Where the front end's headers reach the harness: plain declarations,
// defined in the front end's library, which is built in the harness's own
// C++. A suite compiles these headers in its own C++ (C++14 and later), so
// nothing here names a type of the harness or a feature newer than C++14.

#include <gtest/internal/language.h>

#include <cstdint>
#include <string>

#if __has_include(<source_location>)
#include <source_location>
#endif

namespace testing {

class Message;

namespace internal {

// A position in the program's source.
struct SourcePoint {
    const char* file;
    std::uint32_t line;
    std::uint32_t column;
};

// The caller's position, as a default argument gives it: where the call
// that leaves the argument out is written.
#ifdef __cpp_lib_source_location
GTEST_COMPAT_NODISCARD_ inline SourcePoint Here(
    std::source_location where = std::source_location::current()) noexcept {
    return {where.file_name(), where.line(), where.column()};
}
#elif defined(__has_builtin)
#if __has_builtin(__builtin_COLUMN)
GTEST_COMPAT_NODISCARD_ inline SourcePoint Here(
    const char* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE(),
    std::uint32_t column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
}
#else
// No column without std::source_location on this compiler: 0.
GTEST_COMPAT_NODISCARD_ inline SourcePoint Here(const char* file = __builtin_FILE(),
                                                std::uint32_t line = __builtin_LINE()) noexcept {
    return {file, line, 0};
}
#endif
#endif

// A SCOPED_TRACE's line, open on the calling thread until it is closed.
class TraceScope;
GTEST_COMPAT_NODISCARD_ TraceScope* OpenTrace(const char* file, int line, const Message& message);
void CloseTrace(TraceScope* scope) noexcept;

// What running a statement of a throws assertion came to.
struct ThrownOutcome {
    bool threw;
    // The exception was of the type asked for.
    bool matched;
};

// Runs `body(context)`, catching what it throws; `matches`, called inside
// the handler, says whether the exception is of the type asked for. A
// failure or a skip of the harness's own inside the body is not caught.
GTEST_COMPAT_NODISCARD_ ThrownOutcome RunCatching(void (*body)(void*), void* context,
                                                  bool (*matches)());

// How a death assertion's child must end.
struct DeathExpectation {
    enum class Kind : std::uint8_t { Any, Signal, ExitStatus };
    Kind kind;
    int value;  // the signal or exit status
};

// Runs `body(context)` in a child process; false when the child ended as
// `death` says with its standard error matching `pattern` (POSIX extended,
// as GoogleTest reads it on this platform), else true with the failure, in
// the harness's words, in `failure`. Reports nothing.
GTEST_COMPAT_NODISCARD_ bool DeathFailureOf(void (*body)(void*), void* context,
                                            const DeathExpectation& death, TextView pattern,
                                            const char* statement_text, std::string* failure);

}  // namespace internal
}  // namespace testing
