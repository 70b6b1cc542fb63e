#pragma once

// When a document kept in a file as the run goes gets its next version.
// Every version is the whole document, so one per finished test costs the
// square of the final size (20,000 quick tests: a 2 MB document, hundreds of
// megabytes written). A version is due once results came in since the last
// one and
//   - none was written yet, or the document has grown by half since the last
//     one: such versions together cost at most three times the final size;
//   - or the last one is a second old and all versions so far, this one
//     included, stay within four times the document plus once its size for
//     each minute the run has taken.
// 20,000 tests of 1 ms thus write about five times the final size, and a
// result waits a few seconds for its version; an hour's run rewrites its
// document about once a minute beyond the growth, and a result waits up to
// half a minute. The size is estimated from what the results add, so that a
// version is rendered only when it is written.

#include <chrono>
#include <cstddef>

namespace harness::detail {

class VersionPacing {
public:
    using Clock = std::chrono::steady_clock;

    explicit VersionPacing(Clock::time_point start) : start_(start) {}

    // A result that adds about `bytes` to the document came in.
    void grew(std::size_t bytes);
    // When the next version is due: Clock::time_point::min() for now, max()
    // for not until more results come in.
    [[nodiscard]] Clock::time_point due() const;
    // A version of `size` bytes was written at `now`.
    void wrote(std::size_t size, Clock::time_point now);

    [[nodiscard]] bool unwritten() const { return added_ != 0; }
    [[nodiscard]] std::size_t bytes_written() const { return written_; }

private:
    Clock::time_point start_;
    Clock::time_point last_{};
    std::size_t last_size_ = 0;  // of the last version; 0 before the first
    std::size_t added_ = 0;      // estimated, since the last version
    std::size_t written_ = 0;    // by every version so far
};

}  // namespace harness::detail
