/*
 * Escapes arbitrary bytes for JSON and XML, and words durations, errno values and signal numbers
 * for reports. Both escapers step through their input with next_code_point, which judges one
 * sequence and says how many bytes it took; valid characters are copied unchanged unless the
 * format needs an escape. An invalid byte still counts as one step, so the loops move forward on
 * any input. The append functions add to the caller's string and never clear it.
 */
#include "io/text.hpp"

#include <cstdio>
#include <cstring>

namespace harness::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Eight hex digits make the longest result, twelve characters, so the buffer also has room for the
// terminator.
void append_hex_escape(std::string& out, unsigned value) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "\\u{%x}", value);
    out.append(text, static_cast<std::size_t>(length));
}

}  // namespace

CodePoint next_code_point(std::string_view text, std::size_t at) {
    // `at` must be below text.size(); both callers ensure it in their loop condition.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return {0, 1, false};
    }
    // A sequence cut short is refused byte by byte: E2 82 at the end of the text gives two invalid
    // results, so two replacement characters.
    if (at + length > text.size()) {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return {0, 1, false};
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }
    // The minimum catches overlong forms that the lead byte alone does not show: E0 82 A9 decodes
    // to 0xA9, below 0x800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 1, false};
    }
    return {value, length, true};
}

void append_json_string(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = next_code_point(text, i);
        if (!cp.valid) {
            out += kReplacement;
        } else if (cp.value == '"') {
            out += "\\\"";
        } else if (cp.value == '\\') {
            out += "\\\\";
        } else if (cp.value == '\n') {
            out += "\\n";
        } else if (cp.value == '\r') {
            out += "\\r";
        } else if (cp.value == '\t') {
            out += "\\t";
        } else if (cp.value < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp.value));
            out += escape;
        } else {
            out.append(text.substr(i, cp.length));
        }
        i += cp.length;
    }
}

void append_xml_text(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = next_code_point(text, i);
        if (!cp.valid) {
            out += kReplacement;
            i += cp.length;
            continue;
        }
        switch (cp.value) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\n':
                // An XML parser turns a literal line break or tab in an attribute into a space; a
                // character reference survives.
                out += attribute ? "&#10;" : "\n";
                break;
            case '\r':
                // Escaped in character data too, since XML parsers read a literal carriage return
                // as a line feed.
                out += "&#13;";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            default:
                if (cp.value < 0x20 || cp.value == 0xFFFE || cp.value == 0xFFFF) {
                    append_hex_escape(out, static_cast<unsigned>(cp.value));
                } else {
                    out.append(text.substr(i, cp.length));
                }
        }
        i += cp.length;
    }
}

std::string seconds(std::chrono::nanoseconds duration, int decimals) {
    char text[32];
    const double value = std::chrono::duration<double>(duration).count();
    const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string describe_errno(int error) {
    char buffer[256];
    // The GNU form: it returns the text, which may or may not be `buffer`.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Either lookup may give null for a number without a name; if both do, 99 reads "signal 99 (SIG?:
// unknown signal)".
std::string describe_signal(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    return "signal " + std::to_string(signal) + " (SIG" +
           (abbreviation != nullptr ? abbreviation : "?") + ": " +
           (description != nullptr ? description : "unknown signal") + ")";
}

}  // namespace harness::detail
