#include "capture/capture.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace harness::detail
