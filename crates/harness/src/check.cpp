#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <harness/check.hpp>
#include <harness/harness.hpp>
#include <iostream>
#include <memory>

#include "failure.hpp"

namespace harness {
namespace detail {
namespace {

thread_local std::string_view t_test_name = "<unnamed>";
std::atomic<bool> g_end_process_on_failure{false};

bool backtrace_requested() {
    const char* value = std::getenv("SERVICE_TEST_BACKTRACE");
    return value != nullptr && std::string_view(value) == "1";
}

// "path/binary(mangled+0x1f) [0x...]" becomes "demangled+0x1f", and a frame
// without a symbol "binary+0x8f40": the module's name without its directory,
// so no machine path reaches the report.
std::string describe_frame(std::string_view symbol) {
    const auto open = symbol.find('(');
    const auto plus = symbol.find('+', open);
    const auto close = symbol.find(')', plus);
    if (open == std::string_view::npos || plus == std::string_view::npos ||
        close == std::string_view::npos) {
        return "?";
    }
    const std::string_view offset = symbol.substr(plus, close - plus);
    if (plus == open + 1) {
        std::string_view module = symbol.substr(0, open);
        module.remove_prefix(module.rfind('/') + 1);
        return std::string(module).append(offset);
    }
    const std::string mangled(symbol.substr(open + 1, plus - open - 1));
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 ? std::string(demangled.get()) : mangled;
    return name.append(offset);
}

void append_backtrace(std::string& report) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                               &std::free);
    report += "stack backtrace:\n";
    // Frame 0 is this function and frame 1 the report writer.
    for (int i = 2; i < count; ++i) {
        char index[16];
        std::snprintf(index, sizeof index, "%4d: ", i - 2);
        report += index;
        report += symbols ? describe_frame(symbols.get()[i]) : std::string("?");
        report += '\n';
    }
}

}  // namespace

void set_current_test_name(std::string_view name) {
    t_test_name = name;
}
std::string_view current_test_name() {
    return t_test_name;
}

void set_end_process_on_failure(bool end_process) {
    g_end_process_on_failure.store(end_process, std::memory_order_relaxed);
}

void write_failure_report(std::string_view message, const std::source_location* where) {
    std::string report = "\nthread '";
    report += t_test_name;
    report += "' failed";
    if (where != nullptr) {
        report += " at ";
        report += where->file_name();
        report += ':';
        report += std::to_string(where->line());
        report += ':';
        report += std::to_string(where->column());
    }
    report += ":\n";
    report += message;
    report += '\n';
    if (where != nullptr) {
        if (backtrace_requested()) {
            append_backtrace(report);
        } else {
            report += "note: run with SERVICE_TEST_BACKTRACE=1 to print a stack trace\n";
        }
    }
    std::cerr.write(report.data(), static_cast<std::streamsize>(report.size()));
    std::cerr.flush();
}

std::string not_equal_message(std::string_view actual, std::string_view expected) {
    std::string message = "assertion failed: both sides must be equal\n  left: ";
    message += actual;
    message += "\n right: ";
    message += expected;
    return message;
}

}  // namespace detail

void fail(std::string_view message, std::source_location where) {
    detail::write_failure_report(message, &where);
    if (detail::g_end_process_on_failure.load(std::memory_order_relaxed)) {
        std::cout.flush();
        std::_Exit(detail::kFailedCheckExitStatus);
    }
    throw detail::CheckFailed{std::string(message)};
}

void append_quoted(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    const auto hex = [&](std::string_view prefix, unsigned value) {
        out += prefix;
        out += '{';
        std::string digits;
        do {
            digits.insert(digits.begin(), kHex[value % 16]);
            value /= 16;
        } while (value != 0);
        out += digits;
        out += '}';
    };
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\0':
                out += "\\0";
                ++i;
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            hex("\\u", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes through (C1 controls are
        // escaped); any other byte is shown on its own.
        std::size_t length = 0;
        unsigned code_point = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            code_point = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            code_point = byte & 0x0Fu;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            code_point = byte & 0x07u;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        const unsigned kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code_point >= kMinimum[length] && code_point <= 0x10FFFF &&
                (code_point < 0xD800 || code_point > 0xDFFF);
        if (!valid) {
            hex("\\x", byte);
            ++i;
        } else if (code_point <= 0x9F) {
            hex("\\u", code_point);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += '"';
}

std::string_view current_test_name() {
    return detail::current_test_name();
}

TestOutcome termination_outcome(int status_code) {
    if (status_code == 0) {
        return {};
    }
    return std::unexpected("the test returned a termination value with a non-zero status code (" +
                           std::to_string(status_code) + ") which indicates a failure");
}

}  // namespace harness
