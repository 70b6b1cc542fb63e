#include "process/start_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The number an entry's name is (a descriptor, a thread id), or -1 for
// "." and "..".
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
    // The C library knows for free that no thread was ever started through
    // it, the usual case at a run's start; a listing of /proc costs a start
    // tens of microseconds. Once any thread was started, even one that has
    // ended since, only the kernel says how many remain.
    if (__libc_single_threaded != 0) {
        return 1;
    }
    // A listing of the process's threads: in a new process, cheaper than
    // its status line, which the kernel formats in full for every read.
    std::size_t count = 0;
    const bool listed = for_each_entry("/proc/self/task", [&count](std::string_view name, int) {
        count += descriptor_named(name) >= 0 ? std::size_t{1} : std::size_t{0};
    });
    return listed ? count : 0;
}

}  // namespace harness::detail
