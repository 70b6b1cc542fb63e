/*
 * Forks a child that runs a given body and sends 64-bit numbers back through a pipe, in the
 * machine's own byte layout. The parent reads them singly or until end of file, and may kill the
 * child midway. Read before waiting: a child blocked on a full pipe doesn't exit.
 */
#include "child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace service::testing {
namespace {

// Writes all of `size` bytes, or ends the child: a parent that stopped
// reading has no use for the rest.
void write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ::_exit(120);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

ChildProcess::ChildProcess(const Body& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::abort();
    }
    // Pending stdio output would otherwise be copied into the child, which could print it a second
    // time.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid_ == 0) {
        ::close(fds[0]);
        const int write_end = fds[1];
        // Leaving through _exit keeps the child from returning into the parent's code or running
        // its exit handlers.
        const int status =
            body([write_end](std::int64_t value) { write_all(write_end, &value, sizeof value); });
        ::_exit(status);
    }
    ::close(fds[1]);
    read_end_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill_now();
        static_cast<void>(wait());
    }
    if (read_end_ >= 0) {
        ::close(read_end_);
    }
}

std::optional<std::int64_t> ChildProcess::next() {
    std::int64_t value = 0;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    // A read may return fewer bytes than asked: after 3 of 8, the next asks for 5.
    while (got < sizeof value) {
        const ssize_t read = ::read(read_end_, bytes + got, sizeof value - got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            // A number cut short by the child's death was never reported.
            return std::nullopt;
        }
        got += static_cast<std::size_t>(read);
    }
    return value;
}

// Blocks until the child's write end closes; numbers already in the pipe survive a kill.
std::vector<std::int64_t> ChildProcess::rest() {
    std::vector<std::int64_t> values;
    while (const std::optional<std::int64_t> value = next()) {
        values.push_back(*value);
    }
    return values;
}

void ChildProcess::kill_now() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
}

int ChildProcess::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused, so the destructor and kill_now must not signal it.
    pid_ = -1;
    return status;
}

}  // namespace service::testing
