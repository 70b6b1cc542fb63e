#include "capture/capture.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace harness::detail {
namespace {

// Meaningful under the sanitizer builds, which report a null buffer handed
// to memchr or memmove: a test may flush before it writes anything, and
// write(nullptr, 0) is a valid call.
TEST(ThreadSink, EmptyWritesAndFlushesTouchNoBuffer) {
    HeapChunks chunks;
    for (const bool line_buffered : {false, true}) {
        SCOPED_TRACE(line_buffered);
        ThreadSink sink(ThreadSink::Mode::PassThrough, chunks, line_buffered);
        sink.begin(0);
        sink.flush(StdStream::Out);
        sink.write(StdStream::Out, nullptr, 0);
        sink.flush(StdStream::Out);
        sink.end();
    }
}

// Every way a test writes to its standard streams, each write marked with
// its writer. What each path adds is appended to `expected` as the path
// should route it.
void vprint(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void write_every_way(int writer, int round, std::string& expected) {
    const std::string mark = std::to_string(writer) + "." + std::to_string(round);
    std::printf("printf %s\n", mark.c_str());
    expected += "printf " + mark + "\n";
    vprint("vprintf %s %d\n", mark.c_str(), writer);
    expected += "vprintf " + mark + " " + std::to_string(writer) + "\n";
    std::fprintf(stdout, "fprintf %s\n", mark.c_str());
    expected += "fprintf " + mark + "\n";
    // Longer than what is formatted on the stack.
    const std::string long_line(3000, static_cast<char>('a' + writer % 26));
    std::printf("%s%s\n", long_line.c_str(), mark.c_str());
    expected += long_line + mark + "\n";
    std::puts(mark.c_str());
    expected += mark + "\n";
    std::fputs(mark.c_str(), stdout);
    std::fwrite(mark.data(), 1, mark.size(), stdout);
    expected += mark + mark;
    std::putchar('<');
    std::putc('|', stdout);
    std::fputc('>', stdout);
    expected += "<|>";
    std::cout << "cout " << mark << '\n';
    std::cout.write(mark.data(), static_cast<std::streamsize>(mark.size()));
    std::cerr << " cerr " << mark;
    // The flush is the point: a sink's flush on a stream of its own.
    std::clog << " clog " << mark << std::endl;  // NOLINT(performance-avoid-endl)
    expected += "cout " + mark + "\n" + mark + " cerr " + mark + " clog " + mark + "\n";
}

// Many threads write at once, each through every path: each one's output
// is its own, whole and in order, none of another's in it. Under the
// thread sanitizer this is also the proof that no path shares unguarded
// state between writers.
TEST(CaptureScope, KeepsEveryWritersOutputApartOnEveryPath) {
    constexpr int kWriters = 16;
    constexpr int kRounds = 40;
    HeapChunks chunks;
    std::vector<std::string> taken(kWriters);
    std::vector<std::string> expected(kWriters);
    {
        const CaptureScope scope;
        std::vector<std::jthread> writers;
        writers.reserve(kWriters);
        for (int writer = 0; writer < kWriters; ++writer) {
            writers.emplace_back([&, writer] {
                auto index = static_cast<std::size_t>(writer);
                // Half write into a sink, as workers do, half into a text.
                if (writer % 2 == 0) {
                    ThreadSink sink(ThreadSink::Mode::Capture, chunks, false);
                    sink.begin(index);
                    set_thread_sink(&sink);
                    for (int round = 0; round < kRounds; ++round) {
                        write_every_way(writer, round, expected[index]);
                    }
                    set_thread_sink(nullptr);
                    taken[index] = sink.take();
                } else {
                    set_thread_capture(&taken[index]);
                    for (int round = 0; round < kRounds; ++round) {
                        write_every_way(writer, round, expected[index]);
                    }
                    set_thread_capture(nullptr);
                }
            });
        }
    }
    for (std::size_t writer = 0; writer < kWriters; ++writer) {
        EXPECT_EQ(taken[writer], expected[writer]) << "writer " << writer;
    }
}

// A test that made standard output buffered wrote into the stream's buffer
// through every call, taken or not: the calls go through the stream then,
// so what it flushes comes out in the order it was written.
TEST(CaptureScope, WritesThroughAStreamATestMadeBuffered) {
    std::string taken;
    {
        const CaptureScope scope;
        set_thread_capture(&taken);
        static char buffer[4096];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        std::printf("1");
        fwrite_unlocked("2", 1, 1, stdout);  // never taken: the caller holds the lock
        std::printf("3");
        EXPECT_EQ(taken, "");
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::printf("4");
        set_thread_capture(nullptr);
    }
    EXPECT_EQ(taken, "1234");
}

}  // namespace
}  // namespace harness::detail
