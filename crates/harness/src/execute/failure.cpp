#include "execute/failure.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "process/symbols.hpp"

namespace harness::detail {
namespace {

thread_local std::string_view t_test_name = "<unnamed>";
thread_local std::string t_failure_in_flight;
std::atomic<bool> g_end_process_on_failure{false};
std::atomic<FailureStyle> g_failure_style{FailureStyle::Harness};
std::atomic<bool> g_break_on_failure{false};

// GoogleTest's words for a failure, on standard output where it writes them.
void write_gtest_failure(std::string_view message, const SourcePosition* where) {
    std::string report;
    if (where != nullptr) {
        report += where->file;
        report += ':';
        report += std::to_string(where->line);
        report += ": ";
    }
    report += "Failure\n";
    report += message;
    report += '\n';
    std::cout.write(report.data(), static_cast<std::streamsize>(report.size()));
    std::cout.flush();
}

bool backtrace_requested() {
    const char* value = std::getenv("SERVICE_TEST_BACKTRACE");
    return value != nullptr && std::string_view(value) == "1";
}

// A frame of the program itself is named from its own symbol table:
// "demangled+0x1f". Any other frame from what the C library's lookup gives,
// "path/binary(mangled+0x1f) [0x...]", which becomes "demangled+0x1f", and a
// frame without a symbol "binary+0x8f40": the module's name without its
// directory, so no machine path reaches the report.
std::string describe_frame(void* address, std::string_view symbol) {
    // A return address: the call it returns from is the byte before it,
    // which is inside the calling function even when the call was its last
    // instruction.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (const auto found = ProgramSymbols::of_this_program().find(at - 1)) {
        char offset[24];
        std::snprintf(offset, sizeof offset, "+0x%zx", static_cast<std::size_t>(found->offset + 1));
        return demangled(std::string(found->name)).append(offset);
    }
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
    return demangled(std::string(symbol.substr(open + 1, plus - open - 1))).append(offset);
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
        report += describe_frame(frames[i], symbols ? symbols.get()[i] : "");
        report += '\n';
    }
}

}  // namespace

std::string demangled(const std::string& mangled) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 ? std::string(name.get()) : mangled;
}

void set_failure_in_flight(std::string_view message) {
    t_failure_in_flight.assign(message);
}

const std::string& failure_in_flight() {
    return t_failure_in_flight;
}

void set_current_test_name(std::string_view name) {
    t_test_name = name;
}

std::string_view current_test_name() {
    return t_test_name;
}

void set_end_process_on_failure(bool end_process) {
    g_end_process_on_failure.store(end_process, std::memory_order_relaxed);
}

bool end_process_on_failure() {
    return g_end_process_on_failure.load(std::memory_order_relaxed);
}

void set_failure_style(FailureStyle style) {
    g_failure_style.store(style, std::memory_order_relaxed);
}

void set_break_on_failure(bool trap) {
    g_break_on_failure.store(trap, std::memory_order_relaxed);
}

namespace {

// The report itself, in the style the run asked for.
void write_report(std::string_view message, const SourcePosition* where) {
    const FailureStyle style = g_failure_style.load(std::memory_order_relaxed);
    if (style == FailureStyle::Unwritten) {
        return;
    }
    if (style == FailureStyle::GoogleTest) {
        write_gtest_failure(message, where);
        return;
    }
    std::string report = "\nthread '";
    report += t_test_name;
    report += "' failed";
    if (where != nullptr) {
        report += " at ";
        report += where->file;
        report += ':';
        report += std::to_string(where->line);
        report += ':';
        report += std::to_string(where->column);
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

}  // namespace

void write_failure_report(std::string_view message, const SourcePosition* where) {
    write_report(message, where);
    if (g_break_on_failure.load(std::memory_order_relaxed)) {
        std::raise(SIGTRAP);
    }
}

}  // namespace harness::detail
