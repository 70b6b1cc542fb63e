// The out-of-line parts of how values are printed: characters and texts with
// their escapes, bytes, addresses, floating values and type names.

#include <cxxabi.h>
#include <gtest/internal/printer.h>

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <ostream>
#include <string>

namespace testing::internal {
namespace {

enum class Quote : char { Single = '\'', Double = '"' };

// The escape of a byte inside quotes, or empty when it stands as it is;
// sets `hex` when the escape is a hexadecimal one.
std::string EscapeOf(char32_t c, Quote quote, bool& hex) {
    hex = false;
    switch (c) {
        case U'\0':
            return "\\0";
        case U'\\':
            return "\\\\";
        case U'\a':
            return "\\a";
        case U'\b':
            return "\\b";
        case U'\f':
            return "\\f";
        case U'\n':
            return "\\n";
        case U'\r':
            return "\\r";
        case U'\t':
            return "\\t";
        case U'\v':
            return "\\v";
        default:
            break;
    }
    if (c == static_cast<char32_t>(quote)) {
        return std::string("\\") + static_cast<char>(quote);
    }
    if (c >= 0x20 && c < 0x7F) {
        return {};
    }
    hex = true;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x%X", static_cast<unsigned>(c));
    return buffer;
}

void PrintEscapedTo(char32_t c, Quote quote, std::ostream* os, bool& hex) {
    const std::string escape = EscapeOf(c, quote, hex);
    if (escape.empty()) {
        *os << static_cast<char>(c);
    } else {
        *os << escape;
    }
}

}  // namespace

void PrintNarrowCharTo(unsigned char code, long long number, std::ostream* os) {
    bool hex = false;
    *os << '\'';
    PrintEscapedTo(code, Quote::Single, os, hex);
    *os << '\'';
    if (code == 0) {
        return;
    }
    *os << " (" << number;
    if (!hex) {
        *os << ", 0x" << std::hex << std::uppercase << static_cast<int>(code) << std::dec
            << std::nouppercase;
    }
    *os << ')';
}

void PrintCharTo(char32_t value, TextView prefix_view, std::ostream* os) {
    const std::string_view prefix = prefix_view;
    if (prefix.empty()) {
        // char8_t, char16_t and char32_t read as code points.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(value));
        *os << buffer;
        return;
    }
    bool hex = false;
    *os << prefix << '\'';
    PrintEscapedTo(value, Quote::Single, os, hex);
    *os << '\'';
    if (value == 0) {
        return;
    }
    *os << " (" << static_cast<unsigned long>(value);
    if (!hex) {
        *os << ", 0x" << std::hex << std::uppercase << static_cast<unsigned long>(value) << std::dec
            << std::nouppercase;
    }
    *os << ')';
}

namespace {

bool IsHexDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// The units quoted; a hex escape followed by a hex digit ends the literal
// there ("\x1" "a"), so it reads back as the same units.
template <class Units>
void PrintUnitsQuotedTo(const Units& text, std::string_view prefix, std::ostream* os) {
    *os << prefix << '"';
    bool after_hex = false;
    for (const auto unit : text) {
        const char32_t c = static_cast<char32_t>(
            static_cast<std::make_unsigned_t<std::remove_cvref_t<decltype(unit)>>>(unit));
        if (after_hex && IsHexDigit(c)) {
            *os << "\" \"";
        }
        PrintEscapedTo(c, Quote::Double, os, after_hex);
    }
    *os << '"';
}

// Whether `text` is UTF-8 with something beyond ASCII in it.
bool IsUtf8BeyondAscii(std::string_view text) {
    bool beyond = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0x80) {
            beyond = true;
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
            } else {
                return false;
            }
            if (i + length > text.size()) {
                return false;
            }
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                    return false;
                }
            }
        }
        i += length;
    }
    return beyond;
}

}  // namespace

void PrintQuotedTo(TextView text_view, TextView prefix, std::ostream* os) {
    const std::string_view text = text_view;
    PrintUnitsQuotedTo(text, prefix, os);
    if (IsUtf8BeyondAscii(text)) {
        *os << "\n    As Text: \"" << text << '"';
    }
}

void PrintWideQuotedTo(WideTextView text, std::ostream* os) {
    PrintUnitsQuotedTo(std::wstring_view(text), "L", os);
}

void PrintCodeUnitsQuotedTo(U32TextView text, TextView prefix, std::ostream* os) {
    PrintUnitsQuotedTo(std::u32string_view(text), prefix, os);
}

void PrintBytesTo(const unsigned char* bytes, std::size_t size, std::ostream* os) {
    // Objects up to this size show every byte; longer ones their first and
    // last chunks.
    constexpr std::size_t kWhole = 132;
    constexpr std::size_t kChunk = 64;
    *os << size << "-byte object <";
    const auto print_range = [&](std::size_t from, std::size_t to) {
        char buffer[4];
        for (std::size_t i = from; i < to; ++i) {
            if (i != from) {
                *os << (i % 2 == 0 ? ' ' : '-');
            }
            std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
            *os << buffer;
        }
    };
    if (size < kWhole) {
        print_range(0, size);
    } else {
        print_range(0, kChunk);
        *os << " ... ";
        // The last chunk starts on an even byte, as the pairs do.
        print_range((size - kChunk + 1) / 2 * 2, size);
    }
    *os << '>';
}

void PrintAddressTo(std::uintptr_t address, std::ostream* os) {
    char buffer[2 + 2 * sizeof(address) + 1];
    std::snprintf(buffer, sizeof buffer, "0x%jx", static_cast<std::uintmax_t>(address));
    *os << buffer;
}

void PrintFloatingTo(long double value, int digits, std::ostream* os) {
    const std::streamsize precision = os->precision(digits);
    *os << value;
    os->precision(precision);
}

std::string UnnamedType() {
    return "<type>";
}

std::string TypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string readable = status == 0 && name ? std::string(name.get()) : std::string(type.name());
    // The standard library's inline namespace is left out where the name
    // begins with it ("std::__cxx11::list<int, ...>" reads "std::list<int,
    // ...>"), and kept inside template arguments, as GoogleTest names types.
    constexpr std::string_view kInline = "std::__";
    if (readable.starts_with(kInline)) {
        if (const auto end = readable.find("::", kInline.size()); end != std::string::npos) {
            readable.erase(3, end - 3);
        }
    }
    return readable;
}

}  // namespace testing::internal
