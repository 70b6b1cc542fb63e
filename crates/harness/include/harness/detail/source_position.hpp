#pragma once

// A position in a program's source as plain data, for callers that cannot
// hand over a std::source_location: the GoogleTest-compatible front end,
// whose headers a suite may compile in an older C++ than the harness's.

#include <cstdint>
#include <source_location>

namespace harness::detail {

struct SourcePosition {
    // Must outlive the program's tests (a string literal does).
    const char* file = "";
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

[[nodiscard]] inline SourcePosition position_of(const std::source_location& where) noexcept {
    return {.file = where.file_name(), .line = where.line(), .column = where.column()};
}

}  // namespace harness::detail
