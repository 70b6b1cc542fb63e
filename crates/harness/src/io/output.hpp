#pragma once

// Where a listener writes: standard output or a file, behind a stream whose
// buffer remembers why a write failed.

#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "io/fd_stream.hpp"
#include "io/output_place.hpp"

namespace harness::detail {

// "io error when WHAT: REASON": the one form of a lost output's message.
[[nodiscard]] std::string io_error(std::string_view what, int error);

class Output {
public:
    // Writes to the process's standard output, which it never closes.
    [[nodiscard]] static std::unique_ptr<Output> standard_output();
    // Writes to `place`: a file that holds a document is created or
    // truncated now and written as the run goes; anything else gets all that
    // was written, at once, from finish(). On failure, the errno.
    [[nodiscard]] static std::expected<std::unique_ptr<Output>, int> open(OutputPlace place);

    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    [[nodiscard]] std::ostream& stream() { return stream_; }

    // Writes out what is buffered; then, when a write ever failed,
    // io_error(WHAT, why).
    [[nodiscard]] std::optional<std::string> finish(std::string_view what);

private:
    Output(int fd, bool owned);
    explicit Output(OutputPlace place);

    int fd_ = -1;
    bool owned_ = false;
    // The stream writes to the descriptor, or to memory that finish() writes
    // into the place once.
    std::unique_ptr<FdStreamBuf> file_;
    std::optional<OutputPlace> deferred_;
    std::unique_ptr<std::stringbuf> memory_;
    int deferred_error_ = 0;
    std::ostream stream_;
};

}  // namespace harness::detail
