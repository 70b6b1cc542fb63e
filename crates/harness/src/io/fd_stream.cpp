/*
 * Gathers small writes in a fixed array and passes them to a descriptor, keeping the errno of the
 * first failure. overflow and xsputn fill the array and drain empties it; drained and oversized
 * texts alike go through write_out, which makes no more system calls once error_ is set. The
 * destructor drains too, so the descriptor has to stay open until the buffer is gone.
 */
#include "io/fd_stream.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harness::detail {

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

int write_fully(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno != EINTR) {
                return errno;
            }
            continue;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int write_waiting(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written >= 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The result of poll is not looked at: a signal or a vanished reader also ends the
            // wait, and the next write tells which it was.
            pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

FdStreamBuf::~FdStreamBuf() {
    drain();
}

bool FdStreamBuf::drain() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    // Resetting the pointers leaves the bytes in place for the write below, and the array counts
    // as empty even when that write fails.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return write_out({buffer_.data(), pending});
}

bool FdStreamBuf::write_out(std::string_view text) {
    if (error_ == 0) {
        error_ = write_waiting(fd_, text);
    }
    return error_ == 0;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize FdStreamBuf::xsputn(const char* text, std::streamsize count) {
    const auto size = static_cast<std::size_t>(count);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), text, size);
        pbump(static_cast<int>(count));
        return count;
    }
    if (!drain()) {
        return 0;
    }
    // With 384 bytes free, a text of 1000 is copied in after the drain; one of 16384 or more goes
    // straight out, still behind the older text.
    if (size < buffer_.size()) {
        std::memcpy(pptr(), text, size);
        pbump(static_cast<int>(count));
        return count;
    }
    return write_out({text, size}) ? count : 0;
}

int FdStreamBuf::sync() {
    return drain() ? 0 : -1;
}

}  // namespace harness::detail
