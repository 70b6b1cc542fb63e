#pragma once

// A failed check in a fuzz target: it names the check and ends the process
// with abort(), which libFuzzer reports as a crash and answers by saving the
// input that led to it.

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(std::string_view what,
                              std::source_location where = std::source_location::current()) {
    std::fprintf(stderr, "%s:%u: fuzz check failed: %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what,
                  std::source_location where = std::source_location::current()) {
    if (!condition) {
        fail(what, where);
    }
}

}  // namespace fuzz
