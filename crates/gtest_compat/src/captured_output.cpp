// CaptureStdout and CaptureStderr: the stream's descriptor points at a
// memory file while the capture lasts, and the capturing thread's writes
// through the routed streams go to that descriptor instead of the test's
// captured output, so all of it lands there in the order it was written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include <harness/front_end.hpp>

#include "run_model.hpp"
#include "test_state.hpp"

namespace testing::internal {
namespace {

struct StreamCapture {
    const char* begin_name;
    const char* end_name;
    int fd;
    bool standard_error;
    int saved = -1;  // the descriptor as it was, while the capture lasts
    int file = -1;   // what the descriptor points at meanwhile
};

std::mutex g_mutex;
StreamCapture g_stdout{"CaptureStdout", "GetCapturedStdout", STDOUT_FILENO, false};
StreamCapture g_stderr{"CaptureStderr", "GetCapturedStderr", STDERR_FILENO, true};

// What the streams hold reaches the descriptor it was written for.
void FlushStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
}

void Fail(const std::string& message) {
    ReportFailure(false, message, CurrentState().where);
}

void CloseQuietly(int fd) {
    if (fd >= 0) {
        static_cast<void>(::close(fd));
    }
}

void Begin(StreamCapture& capture) {
    const std::scoped_lock lock(g_mutex);
    if (capture.file >= 0) {
        Fail(std::string(capture.begin_name) +
             "() was called while the stream was being captured already; the open capture "
             "goes on");
        return;
    }
    FlushStreams();
    const int file = ::memfd_create("captured output", MFD_CLOEXEC);
    const int saved = file < 0 ? -1 : ::fcntl(capture.fd, F_DUPFD_CLOEXEC, 0);
    if (file < 0 || saved < 0 || ::dup2(file, capture.fd) < 0) {
        const int error = errno;
        CloseQuietly(file);
        CloseQuietly(saved);
        Fail(std::string(capture.begin_name) +
             "() could not capture the stream: " + std::strerror(error));
        return;
    }
    capture.file = file;
    capture.saved = saved;
    ::harness::detail::divert_thread_output(capture.standard_error, capture.fd);
}

std::string ReadWhole(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

std::string End(StreamCapture& capture) {
    const std::scoped_lock lock(g_mutex);
    if (capture.file < 0) {
        Fail(std::string(capture.end_name) + "() was called without " + capture.begin_name +
             "() before it");
        return {};
    }
    FlushStreams();
    ::harness::detail::divert_thread_output(capture.standard_error, -1);
    static_cast<void>(::dup2(capture.saved, capture.fd));
    CloseQuietly(capture.saved);
    std::string text = ReadWhole(capture.file);
    CloseQuietly(capture.file);
    capture.saved = -1;
    capture.file = -1;
    return text;
}

}  // namespace

bool StreamCaptured(bool standard_error) {
    const std::scoped_lock lock(g_mutex);
    return (standard_error ? g_stderr : g_stdout).file >= 0;
}

void CaptureStdout() {
    Begin(g_stdout);
}
void CaptureStderr() {
    Begin(g_stderr);
}
std::string GetCapturedStdout() {
    return End(g_stdout);
}
std::string GetCapturedStderr() {
    return End(g_stderr);
}

}  // namespace testing::internal
