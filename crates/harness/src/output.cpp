/*
 * Ties a file descriptor to a buffered stream and turns a failed write into a message. Callers
 * write through the stream and then call finish, because the flush in the destructor reports
 * nothing.
 */
#include "output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text.hpp"

namespace harness::detail {

Output::Output(int fd, bool owned) : fd_(fd), owned_(owned), buffer_(fd), stream_(&buffer_) {}

Output::~Output() {
    // Buffered bytes need the descriptor open, so the flush comes before the close.
    stream_.flush();
    if (owned_) {
        // Not retried on EINTR: the descriptor is gone either way.
        ::close(fd_);
    }
}

std::unique_ptr<Output> Output::standard_output() {
    return std::unique_ptr<Output>(new Output(STDOUT_FILENO, false));
}

std::expected<std::unique_ptr<Output>, int> Output::create_file(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return std::unique_ptr<Output>(new Output(fd, true));
}

std::optional<std::string> Output::finish(std::string_view what) {
    stream_.flush();
    if (buffer_.error() == 0) {
        return std::nullopt;
    }
    std::string message = "io error when ";
    message += what;
    message += ": ";
    message += describe_errno(buffer_.error());
    return message;
}

}  // namespace harness::detail
