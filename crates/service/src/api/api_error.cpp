/*
 * Turns an ApiError into text of the form Kind("message"), with the message escaped so that its
 * exact bytes can be recovered. debug_form writes the frame and passes the message to
 * append_escaped, which walks it one character at a time. At each position decode_utf8 gives
 * either a code point, which is copied or escaped, or nothing, and then one raw byte is escaped.
 * The stream operator goes through debug_form, so both forms agree.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include <service/api/api_error.hpp>

#include "escape.hpp"
#include "non_printable.hpp"

namespace service::api {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};

// Decodes the well-formed UTF-8 sequence that starts `text`, or returns
// nothing when the first byte does not start one (overlong forms, surrogates
// and values above U+10FFFF are not well-formed).
std::optional<DecodedChar> decode_utf8(std::string_view text) {
    // Without the cast, a platform with signed char would see 0xC3 as a negative number and miss
    // the range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so `text` must not be empty; append_escaped calls this only
    // while bytes remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return DecodedChar{lead, 1};
    }

    std::size_t length = 0;
    char32_t code_point = 0;
    // Bounds of the second byte; they exclude overlong forms, surrogates and
    // values above U+10FFFF.
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) {
            second_min = 0xA0;
        } else if (lead == 0xED) {
            second_max = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0) {
            second_min = 0x90;
        } else if (lead == 0xF4) {
            second_max = 0x8F;
        }
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads `length` bytes without looking at the size again.
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        const unsigned char min = i == 1 ? second_min : 0x80;
        const unsigned char max = i == 1 ? second_max : 0xBF;
        if (next < min || next > max) {
            return std::nullopt;
        }
        // Each further byte adds six bits: C3 AB starts as 0x03 and becomes (0x03 << 6) | 0x2B =
        // 0xEB.
        code_point = (code_point << 6) | (next & 0x3Fu);
    }
    return DecodedChar{code_point, length};
}

// Appends lowercase hex without leading zeros. Digits are found lowest first, so they are buffered
// and written in reverse: 0x1B stores 'b', then '1', and gives "1b". The do-while makes zero come
// out as "0", and eight digits hold any 32-bit value.
void append_hex(std::string& out, std::uint32_t value) {
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = kHexDigits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

}  // namespace

void detail::append_escaped(std::string& out, std::string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::string_view rest = text.substr(position);
        const std::optional<DecodedChar> decoded = decode_utf8(rest);
        if (!decoded.has_value()) {
            // Escaping the byte alone, not the whole broken sequence, lets
            // the bytes after it be read again as the start of a character.
            out.append("\\x{");
            // Going through unsigned char stops sign extension, which could turn the byte 0xFF
            // into ffffffff.
            append_hex(out, static_cast<unsigned char>(rest.front()));
            out.push_back('}');
            ++position;
            continue;
        }
        switch (decoded->code_point) {
            case U'"':
                out.append("\\\"");
                break;
            case U'\\':
                out.append("\\\\");
                break;
            case U'\t':
                out.append("\\t");
                break;
            case U'\r':
                out.append("\\r");
                break;
            case U'\n':
                out.append("\\n");
                break;
            case U'\0':
                out.append("\\0");
                break;
            default:
                if (is_non_printable(decoded->code_point)) {
                    out.append("\\u{");
                    append_hex(out, decoded->code_point);
                    out.push_back('}');
                } else {
                    out.append(rest.substr(0, decoded->length));
                }
                break;
        }
        position += decoded->length;
    }
}

std::string_view to_string(ApiErrorKind kind) noexcept {
    switch (kind) {
        case ApiErrorKind::NotFound:
            return "NotFound";
        case ApiErrorKind::Conflict:
            return "Conflict";
        case ApiErrorKind::Unavailable:
            return "Unavailable";
    }
    // Reached only when `kind` holds a value that is none of the enumerators above.
    return "Unknown";
}

std::string debug_form(const ApiError& error) {
    const std::string_view kind = to_string(error.kind);
    std::string out;
    // Most messages need no escapes; this covers them in one allocation.
    out.reserve(kind.size() + error.message.size() + 4);
    out.append(kind);
    out.append("(\"");
    detail::append_escaped(out, error.message);
    out.append("\")");
    return out;
}

std::ostream& operator<<(std::ostream& out, const ApiError& error) {
    return out << debug_form(error);
}

}  // namespace service::api
