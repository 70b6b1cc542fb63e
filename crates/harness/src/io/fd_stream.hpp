#pragma once

// A buffered output stream buffer over a file descriptor that remembers why a
// write failed, so a report that could not be written is never taken for one
// that was.

#include <array>
#include <streambuf>
#include <string_view>

namespace harness::detail {

// Writes all of `text` to `fd`, retrying interrupted writes; returns 0, or
// the errno of the write that failed. Async-signal-safe.
int write_fully(int fd, std::string_view text) noexcept;

// The same, and on a non-blocking descriptor whose reader is slow it waits
// for room instead of dropping the text.
int write_waiting(int fd, std::string_view text) noexcept;

class FdStreamBuf final : public std::streambuf {
public:
    explicit FdStreamBuf(int fd);
    ~FdStreamBuf() override;
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;

    // The errno of the first failed write, or 0. After a failure nothing more
    // is written.
    [[nodiscard]] int error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool drain();
    // Writes `text` unless a write failed before; false once one did.
    bool write_out(std::string_view text);

    int fd_;
    int error_ = 0;
    std::array<char, 16384> buffer_;
};

}  // namespace harness::detail
