/*
 * Turns a path into an open folder descriptor plus a final name, and does every later operation
 * relative to that pair. resolve splits the path and settle follows its links, recording the kind
 * and identity of what it finds; later writes do not refresh these. Documents can be written in
 * place or replaced through a temporary file and a rename, while special files are opened without
 * O_CREAT or O_TRUNC. Errors travel as errno values, with 0 for success.
 */
#include "io/output_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

#include "io/fd_stream.hpp"

namespace harness::detail {
namespace {

// Links followed before a name counts as a loop, as the kernel counts them.
constexpr int kMostLinks = 40;

// Flags of every descriptor opened on an output: kept from the programs a
// test starts, and never blocking (a FIFO nobody reads fails at once).
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Splits `path` into its folder and last part; the last part is empty when
// the path ends in a slash.
std::pair<std::string, std::string> split(std::string_view path) {
    const auto slash = path.rfind('/');
    // "log" gives "." and "log", "/log" gives "/" and "log", and "a/b/" gives "a/b" and an empty
    // name, which callers turn into EISDIR.
    if (slash == std::string_view::npos) {
        return {".", std::string(path)};
    }
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
            std::string(path.substr(slash + 1))};
}

int open_folder(int base, const std::string& folder) {
    return ::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::expected<std::string, int> read_link(int folder, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::unexpected(errno);
        }
        // readlinkat cuts a long target without an error, so a result that fills the buffer may be
        // incomplete and is read again with twice the room. With a PATH_MAX of 4096 the buffer
        // grows from 256 to 8192 before this gives up.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        if (target.size() > PATH_MAX) {
            return std::unexpected(ENAMETOOLONG);
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

std::string temporary_name(std::string_view name, std::string_view suffix, std::size_t longest) {
    std::string temporary;
    if (name.size() + suffix.size() <= longest) {
        temporary = name;
    } else {
        // For a name of 255 bytes, a suffix of 7 and a limit of 255, keep is 248. This branch runs
        // only when both do not fit, so a keep above 0 is less than name.size() and name[keep]
        // below is in range.
        std::size_t keep = longest > suffix.size() ? longest - suffix.size() : 0;
        // A UTF-8 continuation byte where the cut falls: the character it
        // belongs to goes too.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        temporary = name.substr(0, keep);
    }
    temporary += suffix;
    return temporary;
}

OutputPlace::OutputPlace(int folder, std::string name, std::string path)
    : folder_(folder), name_(std::move(name)), path_(std::move(path)) {}

OutputPlace::~OutputPlace() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

// The source is left with -1, so just one of the two objects closes the folder.
OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      kind_(other.kind_),
      device_(other.device_),
      dev_(other.dev_),
      ino_(other.ino_) {}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) {
            ::close(folder_);
        }
        folder_ = std::exchange(other.folder_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        kind_ = other.kind_;
        device_ = other.device_;
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

std::expected<OutputPlace, int> OutputPlace::resolve(std::string path) {
    if (path.empty()) {
        return std::unexpected(ENOENT);
    }
    auto [folder, name] = split(path);
    if (name.empty()) {
        return std::unexpected(EISDIR);
    }
    const int fd = open_folder(AT_FDCWD, folder);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    // The place owns the descriptor from here on, so a failure in settle closes it through the
    // destructor.
    OutputPlace place(fd, std::move(name), std::move(path));
    if (const int error = place.settle(); error != 0) {
        return std::unexpected(error);
    }
    return place;
}

// Follows the links of the last part, so that versions are renamed where the
// link points and the link stays. A link to what holds no document is left
// for the kernel to follow when it is opened: such a link may be one only
// the kernel can follow (/dev/stdout to a pipe).
int OutputPlace::settle() {
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat status{};
        if (::fstatat(folder_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            kind_ = Kind::Absent;
            // A missing file has no inode yet, so the folder's identity stands in; same_file then
            // compares the names as well.
            if (::fstat(folder_, &status) != 0) {
                return errno;
            }
            dev_ = status.st_dev;
            ino_ = status.st_ino;
            return 0;
        }
        if (S_ISLNK(status.st_mode)) {
            struct stat target{};
            const bool reached = ::fstatat(folder_, name_.c_str(), &target, 0) == 0;
            // A dangling link is followed by hand too, so the file is later created where the link
            // points. A link that loops also lands here and runs out of passes, which gives ELOOP.
            if (!reached || S_ISREG(target.st_mode) || S_ISDIR(target.st_mode)) {
                const auto text = read_link(folder_, name_);
                if (!text) {
                    return text.error();
                }
                auto [folder, name] = split(*text);
                if (name.empty()) {
                    return EISDIR;
                }
                // A relative target counts from the folder that holds the link: "../logs/run.xml"
                // opens "../logs" from folder_ and leaves "run.xml" as the name. The old folder is
                // closed only after this succeeds, because the lookup starts from it.
                const int next = open_folder(text->starts_with('/') ? AT_FDCWD : folder_, folder);
                if (next < 0) {
                    return errno;
                }
                ::close(folder_);
                folder_ = next;
                name_ = std::move(name);
                continue;
            }
            // The name stays that of the link, but kind and identity come from its target, so two
            // links to one FIFO compare as the same file.
            status = target;
        }
        if (S_ISDIR(status.st_mode)) {
            return EISDIR;
        }
        kind_ = S_ISREG(status.st_mode) ? Kind::Regular : Kind::Special;
        device_ = S_ISCHR(status.st_mode);
        dev_ = status.st_dev;
        ino_ = status.st_ino;
        return 0;
    }
    return ELOOP;
}

bool OutputPlace::same_file(const OutputPlace& other) const {
    if (device_ || other.device_ || (kind_ == Kind::Absent) != (other.kind_ == Kind::Absent)) {
        return false;
    }
    // Two hard links to one file match whatever their names. Two missing files match only with the
    // same folder and the same name.
    return dev_ == other.dev_ && ino_ == other.ino_ &&
           (kind_ != Kind::Absent || name_ == other.name_);
}

std::expected<int, int> OutputPlace::open_for_writing(bool truncate) const {
    int flags = kWriteFlags;
    if (holds_document()) {
        flags |= O_CREAT | (truncate ? O_TRUNC : 0);
    }
    const int fd = ::openat(folder_, name_.c_str(), flags, 0666);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return fd;
}

int OutputPlace::check_writable() const {
    // Asks with the effective user's rights and without opening, since opening a FIFO that has no
    // reader yet would fail.
    return ::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int OutputPlace::write_once(std::string_view text) const {
    const auto fd = open_for_writing(true);
    if (!fd) {
        return fd.error();
    }
    // The descriptor is non-blocking, so a full pipe answers EAGAIN; write_waiting waits there,
    // where write_fully would return it as an error.
    int error = write_waiting(*fd, text);
    // A write error takes precedence over one from close. EINTR is no failure here, as the
    // descriptor is released anyway.
    if (::close(*fd) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    return error;
}

// A new, empty file beside this one, with the permissions any new file of
// the process gets: opened, not made by mkstemp, whose 0600 would need the
// umask changed while other threads create files.
std::expected<std::pair<int, std::string>, int> OutputPlace::create_beside() const {
    static std::atomic<unsigned> counter{0};
    const long longest = ::fpathconf(folder_, _PC_NAME_MAX);
    for (;;) {
        // The process id keeps processes apart and the shared counter keeps threads and places
        // apart: process 7 first tries "report.xml.tmp7.0". O_EXCL refuses a name already taken,
        // perhaps left by an earlier process with the same id, and the loop moves on to the next
        // number.
        std::string temporary =
            temporary_name(name_,
                           ".tmp" + std::to_string(::getpid()) + "." +
                               std::to_string(counter.fetch_add(1, std::memory_order_relaxed)),
                           longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX);
        const int fd =
            ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::pair{fd, std::move(temporary)};
        }
        if (errno != EEXIST) {
            return std::unexpected(errno);
        }
    }
}

// Needs a place that holds a document, since the rename would put a regular file where a FIFO or
// device was.
int OutputPlace::replace(std::string_view text) const {
    const auto created = create_beside();
    if (!created) {
        return created.error();
    }
    const auto& [fd, temporary] = *created;
    int error = write_fully(fd, text);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // Renamed only after both write and close succeeded, so an incomplete version never takes the
    // name. On any failure the previous file stays as it was and the temporary one is unlinked.
    if (error == 0 && ::renameat(folder_, temporary.c_str(), folder_, name_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder_, temporary.c_str(), 0);
    }
    return error;
}

int OutputPlace::check_replaceable() const {
    const auto created = create_beside();
    if (!created) {
        return created.error();
    }
    ::close(created->first);
    return ::unlinkat(folder_, created->second.c_str(), 0) == 0 ? 0 : errno;
}

int OutputPlace::touch() const {
    if (!holds_document()) {
        // Set by name, because opening a FIFO without a reader would fail. A null time means now.
        return ::utimensat(folder_, name_.c_str(), nullptr, 0) == 0 ? 0 : errno;
    }
    const auto fd = open_for_writing(false);
    if (!fd) {
        return fd.error();
    }
    const int error = ::futimens(*fd, nullptr) == 0 ? 0 : errno;
    ::close(*fd);
    return error;
}

int OutputPlace::remove() const {
    // The order of the tests matters: a special file ends the condition before unlinkat is
    // reached.
    if (!holds_document() || ::unlinkat(folder_, name_.c_str(), 0) == 0 || errno == ENOENT) {
        return 0;
    }
    return errno;
}

}  // namespace harness::detail
