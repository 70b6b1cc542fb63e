#include "capture/capture.hpp"

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <string_view>

#include <harness/front_end.hpp>

#include "io/fd_stream.hpp"

namespace harness::detail {
namespace {

// At most one of the two is set.
thread_local ThreadSink* t_sink = nullptr;
thread_local std::string* t_text = nullptr;
// Per stream, the descriptor the thread's writes go to ahead of both, while
// a test takes that stream's output for itself; -1 for none.
thread_local int t_diverted[2] = {-1, -1};

// Where the calling thread's writes to `stream` go; false: to the real
// stream.
bool route(StdStream stream, const char* data, std::size_t size) {
    if (const int fd = t_diverted[static_cast<std::size_t>(stream)]; fd >= 0) [[unlikely]] {
        (void)write_fully(fd, {data, size});
        return true;
    }
    if (ThreadSink* sink = t_sink) {
        sink->write(stream, data, size);
        return true;
    }
    if (std::string* text = t_text) {
        text->append(data, size);
        return true;
    }
    return false;
}

// Where C stdio's standard output goes from threads without a sink: the C
// library's own standard output, or its standard error (see CaptureScope).
std::atomic<std::FILE*> g_unrouted_stdout{nullptr};

// C stdio's standard output while the scope lives: a stream of the C
// library's own with a write function that sorts each write by its thread.
// Unbuffered, so that every call reaches the function on its writer's thread
// with nothing of another thread's in between.
ssize_t write_routed_stdout(void* /*cookie*/, const char* data, std::size_t size) {
    if (route(StdStream::Out, data, size)) {
        return static_cast<ssize_t>(size);
    }
    return static_cast<ssize_t>(std::fwrite(data, 1, size, g_unrouted_stdout.load()));
}

// The routed standard output while a scope routes it, else null.
std::atomic<std::FILE*> g_routed_stdout{nullptr};

// `stdout` as every thread reads it here: written only by the scope, but
// read by threads a test left running after the scope has gone.
std::atomic_ref<std::FILE*> standard_output() {
    return std::atomic_ref<std::FILE*>(stdout);
}

// Made once and never closed: a thread a test left running may still hold
// it after the run.
std::FILE* routed_stdout() {
    static std::FILE* const routed = [] {
        const cookie_io_functions_t functions{
            .read = nullptr, .write = &write_routed_stdout, .seek = nullptr, .close = nullptr};
        std::FILE* stream = ::fopencookie(nullptr, "w", functions);
        if (stream != nullptr) {
            std::setvbuf(stream, nullptr, _IONBF, 0);
        }
        return stream;
    }();
    return routed;
}

}  // namespace

bool routes_c_output(std::FILE* stream) {
    if (t_sink == nullptr && t_text == nullptr && t_diverted[0] < 0) {
        return false;
    }
    std::FILE* const routed = g_routed_stdout.load(std::memory_order_relaxed);
    // A test that made the stream buffered or wide meant its own buffer or
    // conversion: those writes go through the stream, as the C library
    // would make them, after what it holds. None of these calls locks the
    // stream once it is oriented.
    return stream == routed && routed != nullptr && std::fwide(stream, -1) < 0 &&
           __fbufsize(stream) <= 1 && __fpending(stream) == 0;
}

void write_c_output(const char* data, std::size_t size) {
    (void)route(StdStream::Out, data, size);
}

std::FILE* c_standard_output() {
    return standard_output().load(std::memory_order_relaxed);
}

void set_thread_sink(ThreadSink* sink) {
    t_text = nullptr;
    t_sink = sink;
}

void set_thread_capture(std::string* text) {
    t_sink = nullptr;
    t_text = text;
}

void divert_thread_output(bool standard_error, int fd) {
    t_diverted[standard_error ? 1 : 0] = fd;
}

ThreadSink::ThreadSink(Mode mode, ChunkSource& chunks, bool line_buffered)
    : mode_(mode), line_buffered_(line_buffered), captured_(chunks) {}

void ThreadSink::begin(std::size_t ticket) {
    captured_.begin(ticket);
}

void ThreadSink::write(StdStream stream, const char* data, std::size_t size) {
    if (mode_ == Mode::Capture) {
        captured_.append(data, size);
    } else if (stream == StdStream::Err) {
        // Test output that cannot be written is lost as it would be from a
        // stream; the report, written separately, says whether it failed.
        (void)write_fully(STDERR_FILENO, {data, size});
    } else {
        hold(data, size);
    }
}

void ThreadSink::flush(StdStream stream) {
    if (mode_ == Mode::PassThrough && stream == StdStream::Out) {
        write_held(false);
    }
}

void ThreadSink::end() {
    if (mode_ == Mode::PassThrough) {
        write_held(false);
    }
}

void ThreadSink::hold(const char* data, std::size_t size) {
    if (size == 0) {
        return;  // `data` may be null: write(nullptr, 0) is a valid call
    }
    if (!held_) {
        held_ = std::make_unique_for_overwrite<char[]>(kHoldBytes);
    }
    const bool line_end = line_buffered_ && std::memchr(data, '\n', size) != nullptr;
    while (size != 0) {
        if (held_size_ == kHoldBytes) {
            write_held(true);
        }
        const std::size_t count = std::min(size, kHoldBytes - held_size_);
        std::memcpy(held_.get() + held_size_, data, count);
        held_size_ += count;
        data += count;
        size -= count;
    }
    if (line_end) {
        write_held(true);
    }
}

void ThreadSink::write_held(bool whole_lines) {
    if (held_size_ == 0) {
        return;  // nothing held; the buffer may not even exist yet
    }
    std::size_t count = held_size_;
    if (whole_lines) {
        const auto last = std::string_view(held_.get(), held_size_).rfind('\n');
        if (last != std::string_view::npos) {
            count = last + 1;
        }
    }
    // A write of up to PIPE_BUF bytes reaches a pipe whole, so another
    // thread's cannot land inside it: each write is that long at most, and
    // ends a line where one ends within it.
    for (std::size_t done = 0; done < count;) {
        std::size_t piece = std::min<std::size_t>(count - done, PIPE_BUF);
        if (done + piece < count) {
            const auto end = std::string_view(held_.get() + done, piece).rfind('\n');
            if (end != std::string_view::npos) {
                piece = end + 1;
            }
        }
        (void)write_fully(STDOUT_FILENO, {held_.get() + done, piece});
        done += piece;
    }
    held_size_ -= count;
    std::memmove(held_.get(), held_.get() + count, held_size_);
}

CaptureScope::CaptureScope(bool spare_standard_output)
    : out_(spare_standard_output ? std::cerr.rdbuf() : std::cout.rdbuf(), StdStream::Out),
      cout_real_(std::cout.rdbuf()),
      err_(std::cerr.rdbuf(), StdStream::Err),
      log_(std::clog.rdbuf(), StdStream::Err),
      c_stdout_(stdout) {
    std::cout.flush();
    std::fflush(c_stdout_);
    std::cout.rdbuf(&out_);
    std::cerr.rdbuf(&err_);
    std::clog.rdbuf(&log_);
    g_unrouted_stdout.store(spare_standard_output ? stderr : c_stdout_);
    if (std::FILE* routed = routed_stdout()) {
        standard_output().store(routed, std::memory_order_relaxed);
        g_routed_stdout.store(routed, std::memory_order_relaxed);
    }
}

CaptureScope::~CaptureScope() {
    g_routed_stdout.store(nullptr, std::memory_order_relaxed);
    standard_output().store(c_stdout_, std::memory_order_relaxed);
    g_unrouted_stdout.store(c_stdout_);
    std::cout.rdbuf(cout_real_);
    std::cerr.rdbuf(err_.real());
    std::clog.rdbuf(log_.real());
}

// The router keeps no buffer of its own, so every write reaches it and is
// sorted by the writing thread at that moment.
CaptureScope::Router::int_type CaptureScope::Router::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    if (route(stream_, &c, 1)) {
        return ch;
    }
    return real_->sputc(c);
}

std::streamsize CaptureScope::Router::xsputn(const char* text, std::streamsize count) {
    if (route(stream_, text, static_cast<std::size_t>(count))) {
        return count;
    }
    return real_->sputn(text, count);
}

int CaptureScope::Router::sync() {
    if (t_diverted[static_cast<std::size_t>(stream_)] >= 0) {
        return 0;
    }
    if (ThreadSink* sink = t_sink) {
        sink->flush(stream_);
        return 0;
    }
    return t_text != nullptr ? 0 : real_->pubsync();
}

}  // namespace harness::detail
