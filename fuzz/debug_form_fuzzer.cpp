// The debug form of an ApiError for any message bytes: it must have the
// Kind("...") shape, be well-formed UTF-8, read back to the message's exact
// bytes, and use each escape exactly where the contract calls for it.
//
// Input: the first byte picks the kind (3 stands for a value outside the
// enumeration), the rest is the message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <service/api/api_error.hpp>

#include "api/non_printable.hpp"
#include "check.hpp"

namespace {

using service::api::ApiError;
using service::api::ApiErrorKind;

constexpr std::array<std::string_view, 4> kKindNames = {"NotFound", "Conflict", "Unavailable",
                                                        "Unknown"};

bool has_short_escape(char32_t c) {
    return c == U'\t' || c == U'\r' || c == U'\n' || c == U'\0';
}

// The characters the contract writes as \u{h}, besides those with a short
// escape of their own (tab, carriage return, line feed, NUL): the library's
// generated table of non-printable code points, which its unit test checks
// against the Unicode data. Spread out here into one flag per code point,
// where the library searches the ranges by halves: two ways to the same
// answer.
bool escaped_as_code_point(char32_t c) {
    static const std::vector<bool> kEscaped = [] {
        std::vector<bool> escaped(0x110000, false);
        for (const auto& range : service::api::detail::non_printable_ranges()) {
            for (char32_t code_point = range.first; code_point <= range.last; ++code_point) {
                escaped[code_point] = true;
            }
        }
        return escaped;
    }();
    return !has_short_escape(c) && c < kEscaped.size() && kEscaped[c];
}

struct Utf8Char {
    char32_t code_point;
    std::size_t length;
};

// The well-formed UTF-8 character at the start of `text`, or nothing.
// Decodes first and then rejects what the encoding forbids (overlong forms,
// surrogates, values above U+10FFFF), unlike the library, which bounds the
// second byte: two ways to the same answer.
std::optional<Utf8Char> utf8_char_at(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        return Utf8Char{lead, 1};
    }
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        code_point = lead & 0x1FU;
        smallest = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        code_point = lead & 0x0FU;
        smallest = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        code_point = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        code_point = (code_point << 6U) | (next & 0x3FU);
    }
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return Utf8Char{code_point, length};
}

bool is_well_formed_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto c = utf8_char_at(text);
        if (!c) {
            return false;
        }
        text.remove_prefix(c->length);
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    const auto unit = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) {
        out += unit(c);
    } else if (c < 0x800) {
        out += unit(0xC0 | (c >> 6U));
        out += unit(0x80 | (c & 0x3FU));
    } else if (c < 0x10000) {
        out += unit(0xE0 | (c >> 12U));
        out += unit(0x80 | ((c >> 6U) & 0x3FU));
        out += unit(0x80 | (c & 0x3FU));
    } else {
        out += unit(0xF0 | (c >> 18U));
        out += unit(0x80 | ((c >> 12U) & 0x3FU));
        out += unit(0x80 | ((c >> 6U) & 0x3FU));
        out += unit(0x80 | (c & 0x3FU));
    }
}

std::optional<std::uint32_t> lower_hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint32_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

// Reads "{h...}" at the start of `text`: lower-case hex digits without a
// leading zero, at most `max_digits` of them. Consumes what it read.
std::uint32_t read_braced_hex(std::string_view& text, std::size_t max_digits) {
    fuzz::check(!text.empty() && text.front() == '{', "an escape's digits open with {");
    text.remove_prefix(1);
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (!text.empty() && text.front() != '}') {
        const auto digit = lower_hex_digit(text.front());
        fuzz::check(digit.has_value(), "an escape holds lower-case hex digits only");
        fuzz::check(digits > 0 || *digit != 0, "an escape has no leading zero");
        value = value * 16 + *digit;
        ++digits;
        fuzz::check(digits <= max_digits, "an escape has no more digits than its kind allows");
        text.remove_prefix(1);
    }
    fuzz::check(digits > 0, "an escape has at least one digit");
    fuzz::check(!text.empty(), "an escape's digits close with }");
    text.remove_prefix(1);
    return value;
}

// The message the quoted part of a debug form stands for, read escape by
// escape. Every escape must be one the contract defines, used only for what
// it is defined for, and no character that must be escaped appears raw.
std::string read_back(std::string_view quoted) {
    std::string message;
    while (!quoted.empty()) {
        const char c = quoted.front();
        fuzz::check(c != '"', "no unescaped double quote inside the quotes");
        if (c != '\\') {
            const auto raw = utf8_char_at(quoted);
            if (!raw) {
                fuzz::fail("raw text inside the quotes is well-formed UTF-8");
            }
            fuzz::check(
                !escaped_as_code_point(raw->code_point) && !has_short_escape(raw->code_point),
                "no control or invisible character is written raw");
            message += quoted.substr(0, raw->length);
            quoted.remove_prefix(raw->length);
            continue;
        }
        quoted.remove_prefix(1);
        fuzz::check(!quoted.empty(), "a backslash is followed by an escape");
        const char kind = quoted.front();
        quoted.remove_prefix(1);
        switch (kind) {
            case '"':
                message += '"';
                break;
            case '\\':
                message += '\\';
                break;
            case 't':
                message += '\t';
                break;
            case 'r':
                message += '\r';
                break;
            case 'n':
                message += '\n';
                break;
            case '0':
                message += '\0';
                break;
            case 'u': {
                const char32_t code_point = read_braced_hex(quoted, 6);
                fuzz::check(escaped_as_code_point(code_point),
                            "\\u{} only for the control and invisible characters");
                append_utf8(message, code_point);
                break;
            }
            case 'x': {
                const std::uint32_t value = read_braced_hex(quoted, 2);
                fuzz::check(value >= 0x80 && value <= 0xFF, "\\x{} only for bytes 80 to ff");
                message += static_cast<char>(value);
                break;
            }
            default:
                fuzz::fail("a backslash starts one of the defined escapes");
        }
    }
    return message;
}

void append_hex(std::string& out, std::uint32_t value) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    out += digits;
}

// The debug form as the contract defines it, written out independently of
// the library: the only form that passes read_back and also escapes no byte
// that belongs to a well-formed character.
std::string expected_debug_form(std::string_view kind, std::string_view message) {
    std::string out(kind);
    out += "(\"";
    while (!message.empty()) {
        const auto c = utf8_char_at(message);
        if (!c) {
            out += "\\x{";
            append_hex(out, static_cast<unsigned char>(message.front()));
            out += '}';
            message.remove_prefix(1);
            continue;
        }
        switch (c->code_point) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (escaped_as_code_point(c->code_point)) {
                    out += "\\u{";
                    append_hex(out, c->code_point);
                    out += '}';
                } else {
                    out += message.substr(0, c->length);
                }
        }
        message.remove_prefix(c->length);
    }
    out += "\")";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::size_t kind_index = bytes.empty() ? 0 : bytes[0] % kKindNames.size();
    const std::span<const std::uint8_t> message_bytes = bytes.empty() ? bytes : bytes.subspan(1);
    const ApiError error{
        .kind = static_cast<ApiErrorKind>(kind_index),
        .message = std::string(message_bytes.begin(), message_bytes.end()),
    };
    const std::string_view kind = kKindNames[kind_index];

    const std::string form = service::api::debug_form(error);
    const std::string_view view = form;

    fuzz::check(is_well_formed_utf8(view), "the debug form is well-formed UTF-8");
    fuzz::check(view.starts_with(kind) && view.substr(kind.size()).starts_with("(\""),
                "the debug form starts with the kind's name and (\"");
    fuzz::check(view.size() >= kind.size() + 4 && view.ends_with("\")"),
                "the debug form ends with \")");
    const std::string_view quoted = view.substr(kind.size() + 2, view.size() - kind.size() - 4);
    fuzz::check(read_back(quoted) == error.message,
                "reading the escapes back gives the message's bytes");
    fuzz::check(form == expected_debug_form(kind, error.message),
                "every escape is used exactly where the contract calls for it");

    std::ostringstream streamed;
    streamed << error;
    fuzz::check(streamed.str() == form, "operator<< writes the debug form");
    return 0;
}
