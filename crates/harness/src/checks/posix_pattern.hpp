#pragma once

// A POSIX extended regular expression, compiled and searched by the C
// library: the grammar GoogleTest programs write their death tests'
// patterns in on this platform, with its meaning of `.` (any character, a
// line end too), `^` and `$` (the ends of the whole text) and its
// extensions (\w, \s, \b, ...), none of which the standard library's
// grammars give alike.

#include <regex.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace harness::detail {

class PosixPattern {
public:
    // `pattern` compiled, or the C library's reason it is none.
    [[nodiscard]] static std::expected<PosixPattern, std::string> compile(std::string_view pattern);

    // Whether the pattern matches somewhere in `text`, read up to its first
    // NUL character, as a C string.
    [[nodiscard]] bool search(const std::string& text) const;

private:
    struct Free {
        void operator()(regex_t* compiled) const;
    };
    explicit PosixPattern(std::unique_ptr<regex_t, Free> compiled)
        : compiled_(std::move(compiled)) {}

    std::unique_ptr<regex_t, Free> compiled_;
};

}  // namespace harness::detail
