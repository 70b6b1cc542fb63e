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

void PrintNarrowCharTo(unsigned char value, std::ostream* os) {
    bool hex = false;
    *os << '\'';
    PrintEscapedTo(value, Quote::Single, os, hex);
    *os << '\'';
    if (value == 0) {
        return;
    }
    *os << " (" << static_cast<int>(value);
    if (!hex) {
        *os << ", 0x" << std::hex << std::uppercase << static_cast<int>(value) << std::dec
            << std::nouppercase;
    }
    *os << ')';
}

void PrintCharTo(char32_t value, std::string_view prefix, std::ostream* os) {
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

void PrintQuotedTo(std::string_view text, std::string_view prefix, std::ostream* os) {
    *os << prefix << '"';
    for (const char c : text) {
        bool hex = false;
        PrintEscapedTo(static_cast<unsigned char>(c), Quote::Double, os, hex);
    }
    *os << '"';
}

void PrintWideQuotedTo(std::wstring_view text, std::ostream* os) {
    *os << "L\"";
    for (const wchar_t c : text) {
        bool hex = false;
        PrintEscapedTo(static_cast<char32_t>(c), Quote::Double, os, hex);
    }
    *os << '"';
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

std::string TypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string readable = status == 0 && name ? std::string(name.get()) : std::string(type.name());
    // The library's inline namespace is no part of the name a reader knows.
    constexpr std::string_view kInline = "std::__cxx11::";
    for (auto at = readable.find(kInline); at != std::string::npos;
         at = readable.find(kInline, at)) {
        readable.erase(at + 5, kInline.size() - 5);
    }
    return readable;
}

}  // namespace testing::internal
