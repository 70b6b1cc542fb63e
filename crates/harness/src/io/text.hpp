#pragma once

// Text helpers shared by the harness: decoding UTF-8 one code point at a
// time, writing strings for JSON and XML so that any bytes a test name or a
// test's output holds still make a well-formed document, and the forms of
// times and system errors that reports show.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace harness::detail {

struct CodePoint {
    char32_t value;      // meaningful only when valid
    std::size_t length;  // bytes taken: the sequence, or 1 for a byte that starts none
    bool valid;
};

// Decodes the code point that starts at `text[at]`. Overlong forms,
// surrogates and values above U+10FFFF are not valid UTF-8.
[[nodiscard]] CodePoint next_code_point(std::string_view text, std::size_t at);

// `text` as the contents of a JSON string (without the quotes): quotes,
// backslashes and control characters escaped, and every byte that is not
// UTF-8 replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// `text` as XML character data or an attribute value: markup characters as
// entities, line breaks and tabs as character references when `attribute`,
// bytes that are not UTF-8 replaced by U+FFFD, and characters XML cannot
// hold at all (most C0 controls) shown as \u{..}.
void append_xml_text(std::string& out, std::string_view text, bool attribute);

// `duration` in seconds with `decimals` decimals, as "0.250".
[[nodiscard]] std::string seconds(std::chrono::nanoseconds duration, int decimals);

// The system's description of `error` (an errno value). Safe on any thread.
[[nodiscard]] std::string describe_errno(int error);

// "signal 11 (SIGSEGV: Segmentation fault)". Safe on any thread.
[[nodiscard]] std::string describe_signal(int signal);

}  // namespace harness::detail
