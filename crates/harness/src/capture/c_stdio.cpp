// C stdio's writes to standard output, taken before they reach the stream.
//
// While output is routed, `stdout` is one stream that every thread shares,
// and every call on it takes the stream's lock: with many threads printing,
// that lock is where their time goes (waits in the kernel, the lock's cache
// line passed from processor to processor). Here a thread that has a route
// formats into its own memory and writes straight into its sink, touching
// no state of the stream. Every other call (another stream, a thread without
// a route, a stream a test made buffered or wide) goes on to the C library's
// own function, unchanged.
//
// These definitions take the place of the C library's own for the program
// that links the harness: its calls, and the ones the compiler makes of them
// (puts for a printf of a line, fwrite or fputs for an fprintf without
// conversions, putchar), bind here. The C library's functions are reached
// through the names it exports beside the standard ones (_IO_puts and the
// like), and vfprintf through its checked form with no check asked for,
// which is the same function. Not taken, so they lock the stream as before:
// the checked fprintf forms and the _unlocked ones, whose callers hold the
// lock themselves.

// The checked forms are defined here, not wrapped inline, and so are the
// functions the C library's headers define inline when optimising.
#ifdef _FORTIFY_SOURCE
#undef _FORTIFY_SOURCE
#endif
#ifndef __NO_INLINE__
#define __NO_INLINE__ 1  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture.hpp"

// The C library's own functions, under the names it exports them by.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
int _IO_puts(const char* text);
int _IO_fputs(const char* text, std::FILE* stream);
std::size_t _IO_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
int _IO_putc(int c, std::FILE* stream);
int __vfprintf_chk(std::FILE* stream, int flag, const char* format, std::va_list arguments);
int __vsnprintf_chk(char* text, std::size_t size, int flag, std::size_t room, const char* format,
                    std::va_list arguments);
int __printf_chk(int flag, const char* format, ...);
int __vprintf_chk(int flag, const char* format, std::va_list arguments);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

namespace harness::detail {
namespace {

// What most calls format fits on the writer's stack; longer text takes the
// heap once.
constexpr std::size_t kStackText = 1024;

// Formats into the thread's route. `flag` is the checked forms' (0: no
// checks). Returns what the C library's call would: the bytes written, or
// a negative number with errno set.
int format_routed(int flag, const char* format, std::va_list arguments) {
    char text[kStackText];
    std::va_list again;
    va_copy(again, arguments);
    const int length = __vsnprintf_chk(text, sizeof text, flag, sizeof text, format, arguments);
    if (length < 0 || static_cast<std::size_t>(length) < sizeof text) {
        if (length > 0) {
            write_c_output(text, static_cast<std::size_t>(length));
        }
        va_end(again);
        return length;
    }
    const auto size = static_cast<std::size_t>(length) + 1;
    char* const longer =
        static_cast<char*>(std::malloc(size));  // NOLINT(*-no-malloc,*-owning-memory)
    int written = 0;
    if (longer == nullptr) {
        // No memory for the text: the stream, which needs none, writes it.
        written = __vfprintf_chk(c_standard_output(), flag, format, again);
    } else {
        written = __vsnprintf_chk(longer, size, flag, size, format, again);
        if (written > 0) {
            write_c_output(longer, static_cast<std::size_t>(written));
        }
        std::free(longer);  // NOLINT(*-no-malloc,*-owning-memory)
    }
    va_end(again);
    return written;
}

int vprint(int flag, const char* format, std::va_list arguments) {
    std::FILE* const stream = c_standard_output();
    if (routes_c_output(stream)) {
        return format_routed(flag, format, arguments);
    }
    return __vfprintf_chk(stream, flag, format, arguments);
}

int vprint_to(std::FILE* stream, const char* format, std::va_list arguments) {
    if (routes_c_output(stream)) {
        return format_routed(0, format, arguments);
    }
    return __vfprintf_chk(stream, 0, format, arguments);
}

int put_char(int c, std::FILE* stream) {
    if (routes_c_output(stream)) {
        const char byte = static_cast<char>(static_cast<unsigned char>(c));
        write_c_output(&byte, 1);
        return static_cast<unsigned char>(c);
    }
    return _IO_putc(c, stream);
}

}  // namespace
}  // namespace harness::detail

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming,cert-dcl50-cpp,modernize-avoid-variadic-functions)
extern "C" {

int printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int written = harness::detail::vprint(0, format, arguments);
    va_end(arguments);
    return written;
}

int vprintf(const char* format, std::va_list arg) {
    return harness::detail::vprint(0, format, arg);
}

int __printf_chk(int flag, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int written = harness::detail::vprint(flag, format, arguments);
    va_end(arguments);
    return written;
}

int __vprintf_chk(int flag, const char* format, std::va_list arguments) {
    return harness::detail::vprint(flag, format, arguments);
}

int fprintf(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int written = harness::detail::vprint_to(stream, format, arguments);
    va_end(arguments);
    return written;
}

int vfprintf(std::FILE* s, const char* format, std::va_list arg) {
    return harness::detail::vprint_to(s, format, arg);
}

int puts(const char* s) {
    std::FILE* const stream = harness::detail::c_standard_output();
    if (!harness::detail::routes_c_output(stream)) {
        return _IO_puts(s);
    }
    const std::size_t length = std::strlen(s);
    harness::detail::write_c_output(s, length);
    harness::detail::write_c_output("\n", 1);
    return length < INT_MAX ? static_cast<int>(length) + 1 : INT_MAX;
}

int fputs(const char* s, std::FILE* stream) {
    if (!harness::detail::routes_c_output(stream)) {
        return _IO_fputs(s, stream);
    }
    harness::detail::write_c_output(s, std::strlen(s));
    return 1;
}

std::size_t fwrite(const void* ptr, std::size_t size, std::size_t n, std::FILE* s) {
    if (!harness::detail::routes_c_output(s)) {
        return _IO_fwrite(ptr, size, n, s);
    }
    const std::size_t bytes = size * n;
    if (bytes == 0) {
        return 0;
    }
    harness::detail::write_c_output(static_cast<const char*>(ptr), bytes);
    return n;
}

int putchar(int c) {
    return harness::detail::put_char(c, harness::detail::c_standard_output());
}

int putc(int c, std::FILE* stream) {
    return harness::detail::put_char(c, stream);
}

int fputc(int c, std::FILE* stream) {
    return harness::detail::put_char(c, stream);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming,cert-dcl50-cpp,modernize-avoid-variadic-functions)
