/*
 * Turns values into the text that failure messages show. Each function appends to the caller's
 * string and leaves what is already there, so pieces can be joined without temporary results. Text
 * is escaped so that control characters and malformed bytes stay visible, and raw bytes are
 * written as hexadecimal.
 */
#include <charconv>
#include <cstdio>
#include <string>

#include <harness/render.hpp>

#include "io/text.hpp"

namespace harness {

void detail::append_quoted(std::string& out, std::string_view text) {
    // Sixteen characters are enough: a 32-bit value takes at most eight digits, plus two braces
    // and the final NUL.
    const auto hex = [&out](std::string_view prefix, unsigned value) {
        char digits[16];
        const int length = std::snprintf(digits, sizeof digits, "{%x}", value);
        out += prefix;
        out.append(digits, static_cast<std::size_t>(length));
    };
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const detail::CodePoint cp = detail::next_code_point(text, i);
        const auto value = static_cast<unsigned>(cp.value);
        if (!cp.valid) {
            hex("\\x", static_cast<unsigned char>(text[i]));
        } else if (value == '"') {
            out += "\\\"";
        } else if (value == '\\') {
            out += "\\\\";
        } else if (value == '\t') {
            out += "\\t";
        } else if (value == '\r') {
            out += "\\r";
        } else if (value == '\n') {
            out += "\\n";
        } else if (value == 0) {
            out += "\\0";
        } else if (value < 0x20 || (value >= 0x7f && value <= 0x9f)) {
            hex("\\u", value);
        } else {
            out.append(text.substr(i, cp.length));
        }
        i += cp.length;
    }
    out += '"';
}

namespace detail {

// The count is the full size even when the bytes are cut at 32: the two bytes 0a and ff give "{2
// bytes: 0a ff}", while 40 bytes give 32 pairs and then " ...".
void append_bytes(std::string& out, const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t kShown = 32;
    constexpr std::string_view kDigits = "0123456789abcdef";
    out += '{';
    out += std::to_string(size);
    out += size == 1 ? " byte:" : " bytes:";
    for (std::size_t i = 0; i < size && i < kShown; ++i) {
        out += ' ';
        out += kDigits[bytes[i] >> 4U];
        out += kDigits[bytes[i] & 0xfU];
    }
    if (size > kShown) {
        out += " ...";
    }
    out += '}';
}

namespace {

template <class Floating>
void append_shortest(std::string& out, Floating value) {
    char digits[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same value of
    // that type.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    if (error == std::errc{}) {
        out.append(digits, end);
    }
}

}  // namespace

void append_floating(std::string& out, double value) {
    append_shortest(out, value);
}

// Kept apart from double because widening first would change the digits: 0.1f gives 0.1 here, but
// 0.10000000149011612 as a double.
void append_floating(std::string& out, float value) {
    append_shortest(out, value);
}

void append_floating(std::string& out, long double value) {
    append_shortest(out, value);
}

void append_byte(std::string& out, std::byte value) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    const auto bits = std::to_integer<unsigned>(value);
    out += "std::byte{0x";
    out += kDigits[bits >> 4U];
    out += kDigits[bits & 0xfU];
    out += '}';
}

void append_placeholder(std::string& out, std::size_t size) {
    out += '{';
    out += std::to_string(size);
    out += "-byte value without a text form}";
}

}  // namespace detail
}  // namespace harness
