/*
 * Checks the ApiError factories, the kind names and the escaped debug form. Tables of cases pin
 * down exact output, one row per kind or per sort of character. A randomised test then goes the
 * other way: it encodes a message, checks that the form is well-formed UTF-8, and parses it back
 * with the helpers defined here to compare the bytes. A last test covers a large message.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include <service/api/api_error.hpp>

namespace service::api {
namespace {

using namespace std::string_view_literals;

// Ties a factory to the kind it must set and the name that kind must print, so one loop can check
// all three together.
struct KindCase {
    ApiError (*make)(std::string);
    ApiErrorKind kind;
    std::string_view name;
};

constexpr KindCase kKindCases[] = {
    {&ApiError::not_found, ApiErrorKind::NotFound, "NotFound"},
    {&ApiError::conflict, ApiErrorKind::Conflict, "Conflict"},
    {&ApiError::unavailable, ApiErrorKind::Unavailable, "Unavailable"},
};

TEST(ApiError, EachKindCarriesItsMessage) {
    for (const KindCase& c : kKindCases) {
        // The rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        const ApiError error = c.make("recipient octocat not found");
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, "recipient octocat not found");
        EXPECT_EQ(to_string(c.kind), c.name);
        EXPECT_EQ(debug_form(error), std::string(c.name) + "(\"recipient octocat not found\")");
    }
}

// Both texts are views, so a message can hold a NUL, provided its literal has the sv suffix; a
// plain literal converted to a view ends at its first NUL.
struct DebugFormCase {
    std::string_view name;
    std::string_view message;
    std::string_view escaped;  // what stands between the quotes
};

// Some literals are split on purpose. A hex escape takes every hex digit that follows, so "\x82"
// and "a" must stand apart, and "\0" next to "1" would be read as one octal escape. Adjacent
// literals are joined after escapes are read, and a suffix on one applies to the whole.
constexpr DebugFormCase kDebugFormCases[] = {
    {"plain", "recipient octocat not found", "recipient octocat not found"},
    {"empty", "", ""},
    {"double quote", "say \"hi\"", "say \\\"hi\\\""},
    {"backslash", "C:\\dir\\", "C:\\\\dir\\\\"},
    {"single quote", "it's", "it's"},
    {"line feed, tab, carriage return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
    {"NUL", "a\0b"sv, "a\\0b"},
    {"NUL before a digit",
     "\0"
     "1"sv,
     "\\01"},
    {"other C0 controls", "\x01\x1b\x1f", "\\u{1}\\u{1b}\\u{1f}"},
    {"DEL", "\x7f", "\\u{7f}"},
    {"escape-like text stays text", "\\u{41}", "\\\\u{41}"},
    {"printable non-ASCII", "Zo\xc3\xab \xe2\x9c\x93 \xe6\x97\xa5 \xf0\x9f\x98\x80",
     "Zo\xc3\xab \xe2\x9c\x93 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
    {"C1 controls", "\xc2\x80\xc2\x85\xc2\x9f", "\\u{80}\\u{85}\\u{9f}"},
    {"no-break space is printable", "\xc2\xa0", "\xc2\xa0"},
    {"soft hyphen", "\xc2\xad", "\\u{ad}"},
    {"zero-width and direction marks", "\xe2\x80\x8b\xe2\x80\x8f", "\\u{200b}\\u{200f}"},
    {"separators and overrides", "\xe2\x80\xa8\xe2\x80\xae", "\\u{2028}\\u{202e}"},
    {"byte order mark", "\xef\xbb\xbf", "\\u{feff}"},
    {"Arabic letter mark", "\xd8\x9c", "\\u{61c}"},
    {"Mongolian vowel separator", "\xe1\xa0\x8e", "\\u{180e}"},
    {"language tag and tag characters", "\xf3\xa0\x80\x81\xf3\xa0\x80\xa0\xf3\xa0\x81\xbf",
     "\\u{e0001}\\u{e0020}\\u{e007f}"},
    {"private use", "\xee\x80\x80\xf3\xb0\x80\x80", "\\u{e000}\\u{f0000}"},
    {"unassigned", "\xcd\xb8\xf3\xa0\x82\x80", "\\u{378}\\u{e0080}"},
    {"noncharacters", "\xef\xb7\x90\xef\xbf\xbe\xef\xbf\xbf", "\\u{fdd0}\\u{fffe}\\u{ffff}"},
    {"largest code point, a noncharacter", "\xf4\x8f\xbf\xbf", "\\u{10ffff}"},
    {"spaces, marks and selectors are printable",
     "\xe3\x80\x80 e\xcc\x81 \xef\xb8\x8f \xf3\xa0\x84\x80",
     "\xe3\x80\x80 e\xcc\x81 \xef\xb8\x8f \xf3\xa0\x84\x80"},
    {"inside a block the data gives as a range", "\xf0\xb0\xbf\xbf", "\xf0\xb0\xbf\xbf"},
    {"largest printable code point", "\xf3\xa0\x87\xaf", "\xf3\xa0\x87\xaf"},
    {"stray bytes", "\xff\x80", "\\x{ff}\\x{80}"},
    {"truncated sequence",
     "\xe2\x82"
     "a",
     "\\x{e2}\\x{82}a"},
    {"truncated at the end", "ok\xc3", "ok\\x{c3}"},
    {"overlong slash", "\xc0\xaf", "\\x{c0}\\x{af}"},
    {"overlong three-byte", "\xe0\x80\xaf", "\\x{e0}\\x{80}\\x{af}"},
    {"surrogate", "\xed\xa0\x80", "\\x{ed}\\x{a0}\\x{80}"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\\x{f4}\\x{90}\\x{80}\\x{80}"},
    {"valid after invalid", "\xff\xc3\xa9", "\\x{ff}\xc3\xa9"},
};

TEST(ApiErrorDebugForm, EscapesWhatWouldNotReadBack) {
    for (const DebugFormCase& c : kDebugFormCases) {
        SCOPED_TRACE(c.name);
        // Building the string from the view keeps its length, so embedded NULs reach the error.
        const ApiError error = ApiError::not_found(std::string(c.message));
        EXPECT_EQ(debug_form(error), "NotFound(\"" + std::string(c.escaped) + "\")");
        // Escaping belongs to the printed form only; the stored message must stay as given.
        EXPECT_EQ(error.message, c.message);
    }
}

TEST(ApiErrorDebugForm, StreamWritesTheDebugForm) {
    const ApiError error = ApiError::unavailable("a \"b\"\n");
    std::ostringstream out;
    out << error;
    EXPECT_EQ(out.str(), "Unavailable(\"a \\\"b\\\"\\n\")");
}

// Reads a debug form back into kind name and message bytes, or nothing when
// it is not well formed. Written independently of the library's encoder.
struct ParsedForm {
    std::string kind;
    std::string message;
};

// Encodes one code point, the reverse of the decoding in the library. For 0x200B the three-byte
// branch gives 0xE0 | 2, 0x80 | 0 and 0x80 | 0x0B, that is E2 80 8B. Surrogates and values above
// 0x10FFFF are not rejected, so the caller has to pass valid code points.
void append_utf8(std::string& out, std::uint32_t code_point) {
    const auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

std::optional<ParsedForm> parse_debug_form(std::string_view form) {
    // The first match is the real opening, even if the message contains the same two characters,
    // because the kind name before it does not.
    const std::size_t open = form.find("(\"");
    if (open == std::string_view::npos || !form.ends_with("\")")) {
        return std::nullopt;
    }
    ParsedForm parsed{.kind = std::string(form.substr(0, open)), .message = {}};
    // The 4 is the two opening and two closing characters. For NotFound("a"), open is 8 and the
    // size 13, which leaves a body of 13 - 8 - 4 = 1 byte.
    std::string_view body = form.substr(open + 2, form.size() - open - 4);
    while (!body.empty()) {
        const char c = body.front();
        body.remove_prefix(1);
        if (c == '"') {
            return std::nullopt;  // an unescaped quote would end the message early
        }
        if (c != '\\') {
            // Copying byte by byte also carries multi-byte characters over whole, since none of
            // their bytes can equal a quote or a backslash.
            parsed.message.push_back(c);
            continue;
        }
        // A backslash at the end of the body means that the quote taken as the closing one was
        // itself escaped.
        if (body.empty()) {
            return std::nullopt;
        }
        const char kind = body.front();
        body.remove_prefix(1);
        switch (kind) {
            case '"':
            case '\\':
                parsed.message.push_back(kind);
                break;
            case 't':
                parsed.message.push_back('\t');
                break;
            case 'r':
                parsed.message.push_back('\r');
                break;
            case 'n':
                parsed.message.push_back('\n');
                break;
            // Takes no digits after the 0, so \01 reads as a NUL followed by the character 1.
            case '0':
                parsed.message.push_back('\0');
                break;
            case 'u':
            case 'x': {
                const std::size_t close = body.find('}');
                // A `close` below 2 means empty braces. For {1b} it is 3, and the digits are the
                // two characters from index 1.
                if (!body.starts_with('{') || close == std::string_view::npos || close < 2) {
                    return std::nullopt;
                }
                const std::uint32_t value = static_cast<std::uint32_t>(
                    std::stoul(std::string(body.substr(1, close - 1)), nullptr, 16));
                if (kind == 'u') {
                    append_utf8(parsed.message, value);
                } else {
                    parsed.message.push_back(static_cast<char>(value));
                }
                body.remove_prefix(close + 1);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return parsed;
}

// Well-formed UTF-8 by the definition of the Unicode standard (table 3-7).
bool is_well_formed_utf8(std::string_view text) {
    std::size_t i = 0;
    // Answers 0 past the end. No range for a later byte includes 0, so a truncated sequence fails
    // the tests below without separate length checks.
    const auto at = [&](std::size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    const auto in = [](unsigned value, unsigned low, unsigned high) {
        return value >= low && value <= high;
    };
    // Each accepted branch advances by a whole sequence, so `i` stays on the start of a character.
    while (i < text.size()) {
        const unsigned b0 = at(i);
        const unsigned b1 = at(i + 1);
        if (b0 < 0x80) {
            i += 1;
        } else if (in(b0, 0xC2, 0xDF) && in(b1, 0x80, 0xBF)) {
            i += 2;
        } else if (((b0 == 0xE0 && in(b1, 0xA0, 0xBF)) ||
                    ((in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) && in(b1, 0x80, 0xBF)) ||
                    (b0 == 0xED && in(b1, 0x80, 0x9F))) &&
                   in(at(i + 2), 0x80, 0xBF)) {
            i += 3;
        } else if (((b0 == 0xF0 && in(b1, 0x90, 0xBF)) ||
                    (in(b0, 0xF1, 0xF3) && in(b1, 0x80, 0xBF)) ||
                    (b0 == 0xF4 && in(b1, 0x80, 0x8F))) &&
                   in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

TEST(ApiErrorDebugForm, ReadsBackToTheExactMessage) {
    // Fragments that exercise every branch of the encoder, mixed with raw
    // random bytes.
    constexpr std::string_view kFragments[] = {
        "a",
        "Z",
        " ",
        "'",
        "\"",
        "\\",
        "\t",
        "\r",
        "\n",
        "\0"sv,
        "\x01",
        "\x7f",
        "\xc2\x85",
        "\xc2\xad",
        "\xc3\xa9",
        "\xe2\x80\x8b",
        "\xef\xbb\xbf",
        "\xe6\x97\xa5",
        "\xf0\x9f\x98\x80",
        "\x80",
        "\xff",
        "\xc3",
        "\xe2\x82",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\\u{41}",
        "\\x{ff}",
    };
    // The fixed seed, with values taken straight from the engine, gives the same messages on every
    // run; the standard fixes the output of mt19937, but not that of its distributions.
    std::mt19937 rng(301);
    for (int round = 0; round < 2000; ++round) {
        std::string message;
        const std::size_t length = rng() % 24;
        for (std::size_t i = 0; i < length; ++i) {
            // About one piece in four is a random byte. Neighbouring pieces can also join: the
            // fragment C3 followed by 80 forms a valid character, though each alone is broken.
            if (rng() % 4 == 0) {
                message.push_back(static_cast<char>(rng() & 0xFF));
            } else {
                message.append(kFragments[rng() % std::size(kFragments)]);
            }
        }
        SCOPED_TRACE(testing::PrintToString(message));
        const std::string form = debug_form(ApiError::conflict(message));
        // Must hold even when the message is not valid UTF-8, because broken bytes are written as
        // ASCII escapes.
        EXPECT_TRUE(is_well_formed_utf8(form));
        const std::optional<ParsedForm> parsed = parse_debug_form(form);
        // ASSERT rather than EXPECT, since the lines below dereference the result.
        ASSERT_TRUE(parsed.has_value()) << form;
        EXPECT_EQ(parsed->kind, "Conflict");
        EXPECT_EQ(parsed->message, message);
    }
}

TEST(ApiErrorDebugForm, HandlesAMebibyteMessage) {
    std::string message(std::size_t{1} << 20, 'x');
    // A NUL far from the end would expose code that takes the message's length from a terminator.
    message[12345] = '\0';
    // An invalid last byte checks that decoding stops at the end of the text. With the NUL, it
    // also makes the form outgrow the size debug_form reserves.
    message.back() = '\xff';
    const std::string form = debug_form(ApiError::not_found(message));
    // The frame adds 12 bytes, the NUL escape one and the byte escape five.
    EXPECT_EQ(form.size(), message.size() + 18);
    // Shows that the closing frame still follows the last escape.
    EXPECT_TRUE(form.ends_with("x\\x{ff}\")"));
}

}  // namespace
}  // namespace service::api
