#pragma once

// Per-thread routing of what tests write to the standard streams: std::cout,
// std::cerr and std::clog, and C stdio's standard output (printf, puts,
// fwrite to stdout). While a CaptureScope is alive, those streams write
// through a router: a thread that has a ThreadSink set writes into it, every
// other thread to the real stream as before.
//
// Not routed: writes to the descriptors themselves (write(1, ...)), and C
// stdio's standard error, whose messages (a failed assert, the C++ runtime's
// last words) must reach the terminal although the test then ends the
// process.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <streambuf>
#include <string>

#include "capture/capture_buffer.hpp"

namespace harness::detail {

enum class StdStream : std::uint8_t { Out, Err };

// Where one worker thread's writes go while it runs tests. Each worker has
// its own, so workers share no stream state while they write.
//
// Capture: standard output and standard error go to one buffer, so their
// order is kept, drawing on the chunk source beyond its first chunk.
// PassThrough (--no-capture): standard error is written at once, as an
// unbuffered stream would; standard output is held and written out whole
// lines at a time when the holding is full, at each line's end when
// `line_buffered` (a terminal), on a flush (std::flush, std::endl) and when
// the test ends, so lines (of up to PIPE_BUF bytes) of tests on different
// threads never mix. C stdio's fflush does not reach the holding: what
// printf wrote appears at the end of its line on a terminal, else by the
// test's end.
//
// Not thread-safe: only its worker's thread uses it.
class ThreadSink {
public:
    enum class Mode : std::uint8_t { Capture, PassThrough };

    ThreadSink(Mode mode, ChunkSource& chunks, bool line_buffered);
    ThreadSink(const ThreadSink&) = delete;
    ThreadSink& operator=(const ThreadSink&) = delete;

    // A test, `ticket` in the start order, starts on this thread.
    void begin(std::size_t ticket);
    void write(StdStream stream, const char* data, std::size_t size);
    void flush(StdStream stream);
    // The test ended: PassThrough writes out what it holds.
    void end();
    // Capture: what the test wrote, and the buffer is empty again.
    [[nodiscard]] std::string take() { return captured_.take(); }
    void discard() { captured_.clear(); }

private:
    static constexpr std::size_t kHoldBytes = std::size_t{32} << 10;

    void hold(const char* data, std::size_t size);
    // Writes out what is held: with `whole_lines`, up to its last line end
    // when it has one.
    void write_held(bool whole_lines);

    const Mode mode_;
    const bool line_buffered_;
    CaptureBuffer captured_;
    std::unique_ptr<char[]> held_;
    std::size_t held_size_ = 0;
};

// Routes the streams for as long as it lives. Create it on the main thread
// before any worker starts, and destroy it after every one has ended. With
// `spare_standard_output`, what threads without a sink (threads the tests
// started) write to standard output goes to standard error instead: the
// report on standard output is one a machine reads, and a line of another
// writer's would break it.
class CaptureScope {
public:
    explicit CaptureScope(bool spare_standard_output = false);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    class Router final : public std::streambuf {
    public:
        Router(std::streambuf* real, StdStream stream) : real_(real), stream_(stream) {}
        std::streambuf* real() const { return real_; }

    protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        std::streambuf* real_;
        StdStream stream_;
    };

    // Every write of every worker reads its router: each on a cache line of
    // its own, which nothing else writes.
    alignas(64) Router out_;
    std::streambuf* cout_real_;
    alignas(64) Router err_;
    alignas(64) Router log_;
    alignas(64) std::FILE* c_stdout_;
};

// For C stdio's writes taken before they reach a stream (c_stdio.cpp):
// whether the calling thread's writes to `stream` go to its own route, so
// they need not touch the stream at all. True only for the routed standard
// output, on a thread with a sink or a capture, while the stream is as the
// scope made it: unbuffered, and not turned to wide characters.
[[nodiscard]] bool routes_c_output(std::FILE* stream);
// Writes into the calling thread's route. REQUIRES: routes_c_output was
// true on this thread.
void write_c_output(const char* data, std::size_t size);
// The standard output C stdio's calls write to now, read as the scope
// writes it.
[[nodiscard]] std::FILE* c_standard_output();

// Sends the calling thread's writes through the routed streams to `sink`, or
// with nullptr back to the real streams. Has no effect without a
// CaptureScope.
void set_thread_sink(ThreadSink* sink);

// Sends the calling thread's writes through the routed streams into `text`
// as they come, or with nullptr back to the real streams, whatever they went
// to before: for the harness's own tests, and for a report that must reach
// the real stream. Has no effect without a CaptureScope. Either gives way
// to divert_thread_output (<harness/front_end.hpp>) for as long as that
// sends one of the thread's streams to a descriptor.
void set_thread_capture(std::string* text);

}  // namespace harness::detail
