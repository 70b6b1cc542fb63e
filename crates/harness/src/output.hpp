#pragma once

// Where a listener writes: standard output or a file, behind a stream whose
// buffer remembers why a write failed.

#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "fd_stream.hpp"

namespace harness::detail {

class Output {
public:
    // Writes to the process's standard output, which it never closes.
    [[nodiscard]] static std::unique_ptr<Output> standard_output();
    // Creates or truncates the file at `path`; on failure, the errno.
    [[nodiscard]] static std::expected<std::unique_ptr<Output>, int> create_file(
        const std::string& path);

    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    [[nodiscard]] std::ostream& stream() { return stream_; }

    // Writes out what is buffered; then, when a write ever failed,
    // "io error when WHAT: REASON".
    [[nodiscard]] std::optional<std::string> finish(std::string_view what);

private:
    Output(int fd, bool owned);

    int fd_;
    bool owned_;
    FdStreamBuf buffer_;
    std::ostream stream_;
};

}  // namespace harness::detail
