#pragma once

// Regular expressions of checks (matches_regex, a death check's pattern),
// compiled in one place.

#include <expected>
#include <regex>
#include <string>
#include <string_view>

namespace harness::detail {

// `pattern` in the ECMAScript grammar, or why it is none. Compilations take
// turns: the standard library's character classification fills a shared
// cache as it compiles, unguarded.
[[nodiscard]] std::expected<std::regex, std::string> compile_pattern(std::string_view pattern);

}  // namespace harness::detail
