/*
 * Puts a std::ostream over one of two buffers: one that writes to a descriptor as it fills, or
 * memory held back for a place that takes its text in one go. open picks between them, and finish
 * pushes out the rest and turns a stored errno into a message. Text held in memory reaches its
 * place only through finish, not through the destructor.
 */
#include "io/output.hpp"

#include <unistd.h>

#include "io/text.hpp"

namespace harness::detail {

std::string io_error(std::string_view what, int error) {
    std::string message = "io error when ";
    message += what;
    message += ": ";
    message += describe_errno(error);
    return message;
}

Output::Output(int fd, bool owned)
    : fd_(fd), owned_(owned), file_(std::make_unique<FdStreamBuf>(fd)), stream_(file_.get()) {}

Output::Output(OutputPlace place)
    : deferred_(std::move(place)),
      memory_(std::make_unique<std::stringbuf>(std::ios::out)),
      stream_(memory_.get()) {}

Output::~Output() {
    // The order matters: flush while the buffer exists, detach the stream, destroy the buffer,
    // whose destructor may still write to fd_, and close last.
    stream_.flush();
    stream_.rdbuf(nullptr);
    file_.reset();
    if (owned_) {
        // Not retried on EINTR: the descriptor is gone either way.
        ::close(fd_);
    }
}

std::unique_ptr<Output> Output::standard_output() {
    return std::unique_ptr<Output>(new Output(STDOUT_FILENO, false));
}

std::expected<std::unique_ptr<Output>, int> Output::open(OutputPlace place) {
    if (!place.holds_document()) {
        if (const int error = place.check_writable(); error != 0) {
            return std::unexpected(error);
        }
        return std::unique_ptr<Output>(new Output(std::move(place)));
    }
    const auto fd = place.open_for_writing(true);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return std::unique_ptr<Output>(new Output(*fd, true));
}

std::optional<std::string> Output::finish(std::string_view what) {
    stream_.flush();
    if (deferred_) {
        // The result is kept, so a later finish reports the same failure although the place is
        // gone.
        deferred_error_ = deferred_->write_once(memory_->view());
        // Written once: a second finish has nothing more to write.
        deferred_.reset();
        memory_->str({});
    }
    const int error = file_ ? file_->error() : deferred_error_;
    if (error == 0) {
        return std::nullopt;
    }
    return io_error(what, error);
}

}  // namespace harness::detail
