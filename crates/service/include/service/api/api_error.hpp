#pragma once

// The error value of the recipients API.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace service::api {

// The kinds of failure an API operation can report. Callers tell failures
// apart by kind; the message is free text meant for people.
enum class ApiErrorKind : std::uint8_t {
    NotFound,     // the requested recipient is not stored
    Conflict,     // the request conflicts with stored data
    Unavailable,  // the data or service needed for the answer is not available
};

// "NotFound", "Conflict" or "Unavailable". A value outside the enumeration
// (reachable only through a cast) gives "Unknown".
[[nodiscard]] std::string_view to_string(ApiErrorKind kind) noexcept;

// A failed API operation: its kind and a message that is the whole content of
// the error. The error owns its message.
struct ApiError {
    ApiErrorKind kind;
    std::string message;

    [[nodiscard]] static ApiError not_found(std::string message) {
        return ApiError{.kind = ApiErrorKind::NotFound, .message = std::move(message)};
    }
    [[nodiscard]] static ApiError conflict(std::string message) {
        return ApiError{.kind = ApiErrorKind::Conflict, .message = std::move(message)};
    }
    [[nodiscard]] static ApiError unavailable(std::string message) {
        return ApiError{.kind = ApiErrorKind::Unavailable, .message = std::move(message)};
    }

    bool operator==(const ApiError&) const = default;
};

// The debug form of `error`. This text is a contract that callers may rely
// on, byte for byte:
//
//   Kind("message")
//
// that is to_string(kind), "(", the message between double quotes, ")", with
// nothing in between. Inside the quotes the message is written as it is,
// except:
//   - `"` as `\"` and `\` as `\\` (a single quote stays as it is);
//   - tab, carriage return, line feed and NUL as `\t`, `\r`, `\n`, `\0`;
//   - every other non-printable character as `\u{h}`, h being its code point
//     in lower-case hexadecimal without leading zeros. A code point is
//     non-printable when its Unicode general category is Cc (the C0 and C1
//     controls and DEL), Cf (format characters: the soft hyphen, zero-width
//     and directional marks, the byte order mark, the tag characters, ...),
//     Zl or Zp (the line and paragraph separators), Co (private use), Cs
//     (surrogates, which never get this far: their encodings are not
//     well-formed, see below) or Cn (unassigned, the noncharacters such as
//     U+FFFF and U+10FFFF included), as Unicode 15.0.0 assigns them: the
//     library's table is generated from that version's data by
//     tools/generate_non_printable.py. Spaces (Zs), combining marks and every
//     other assigned character are printable;
//   - every byte that is not part of a well-formed UTF-8 sequence (stray
//     continuation bytes, truncated or overlong sequences, surrogates, code
//     points above U+10FFFF) as `\x{hh}`, hh being the byte in lower-case
//     hexadecimal; such bytes are always 80 to ff.
// Every other character, including printable non-ASCII text, is written as its
// own UTF-8 bytes. The debug form is therefore always well-formed UTF-8, and
// reading the escapes back (`\u{h}` as the UTF-8 encoding of U+h, `\x{hh}` as
// the single byte hh) gives the message's exact bytes.
[[nodiscard]] std::string debug_form(const ApiError& error);

// Writes debug_form(error).
std::ostream& operator<<(std::ostream& out, const ApiError& error);

// Writes to_string(kind).
std::ostream& operator<<(std::ostream& out, ApiErrorKind kind);

}  // namespace service::api
