#include "process/start_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace harness::detail {
namespace {

// Reads the folder's entries straight into a buffer on the stack: a
// directory stream would allocate (and fault in) a buffer far larger than
// a process's few descriptors need.
template <class Visit>
bool for_each_entry(const char* folder, Visit visit) {
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    alignas(dirent64) char entries[2048];
    bool read = true;
    for (;;) {
        const long count = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            read = count == 0;
            break;
        }
        for (long at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            visit(std::string_view(entry->d_name), dir);
        }
    }
    ::close(dir);
    return read;
}

// The descriptor `name` names, or -1 for "." and "..".
int descriptor_named(std::string_view name) {
    if (name.empty() || name.size() > 9) {
        return -1;
    }
    int fd = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') {
            return -1;
        }
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

}  // namespace

std::vector<int> open_descriptors() {
    std::vector<int> fds;
    const bool listed = for_each_entry("/proc/self/fd", [&fds](std::string_view name, int own) {
        const int fd = descriptor_named(name);
        if (fd >= 0 && fd != own) {
            fds.push_back(fd);
        }
    });
    if (!listed) {
        fds.clear();
        for (int fd = 0; fd < kProbedDescriptors; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                fds.push_back(fd);
            }
        }
    }
    std::ranges::sort(fds);
    return fds;
}

std::size_t thread_count() {
    // One read of the process's status line: the thread count is its 20th
    // field, the 18th after the name in parentheses (which may itself hold
    // spaces and parentheses, so it ends at the last ')').
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char line[1024];
    ssize_t length = -1;
    do {
        length = ::read(fd, line, sizeof line - 1);
    } while (length < 0 && errno == EINTR);
    ::close(fd);
    if (length <= 0) {
        return 0;
    }
    const std::string_view text(line, static_cast<std::size_t>(length));
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos) {
        return 0;
    }
    std::size_t at = name_end + 1;
    constexpr int kFieldsBefore = 17;
    for (int field = 0; field < kFieldsBefore; ++field) {
        at = text.find(' ', at + 1);
        if (at == std::string_view::npos) {
            return 0;
        }
    }
    std::size_t threads = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        threads = threads * 10 + static_cast<std::size_t>(text[at] - '0');
    }
    return threads;
}

}  // namespace harness::detail
