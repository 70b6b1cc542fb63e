#pragma once

// Where a file the run writes goes (a report file, the log, a test engine's
// files), settled once before any test runs: the folder is held open and the
// links of the name are followed to where they point. A test that changes
// the working folder, or a version renamed into place, then moves nothing:
// every later step works on the folder's descriptor and the final name.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace harness::detail {

class OutputPlace {
public:
    // Settles `path`; on failure the errno (EISDIR for a folder).
    [[nodiscard]] static std::expected<OutputPlace, int> resolve(std::string path);

    ~OutputPlace();
    OutputPlace(OutputPlace&& other) noexcept;
    OutputPlace& operator=(OutputPlace&& other) noexcept;
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    // As the user named it, for messages.
    [[nodiscard]] const std::string& path() const { return path_; }

    // A regular file, or nothing yet: written as the run goes and replaced
    // whole. Anything else (a FIFO, a device, a socket) holds no document: it
    // is written into once, at the end, and never replaced, truncated or
    // removed, so a FIFO whose reader comes late, or none, never holds the
    // run, and a device stays a device.
    [[nodiscard]] bool holds_document() const { return kind_ != Kind::Special; }

    // Both name one file, to which two outputs would write over each other.
    // A character device holds nothing, so two outputs may share one.
    [[nodiscard]] bool same_file(const OutputPlace& other) const;

    // A descriptor open for writing (close-on-exec), never blocking: a FIFO
    // nobody reads is ENXIO. `truncate` empties a regular file. On failure
    // the errno.
    [[nodiscard]] std::expected<int, int> open_for_writing(bool truncate) const;
    // Whether the user may write it; 0 or the errno.
    [[nodiscard]] int check_writable() const;
    // Writes `text` into it from the start, waiting for a slow reader; 0 or
    // the errno.
    [[nodiscard]] int write_once(std::string_view text) const;
    // Writes `text` to a new file beside it and renames that over it, so a
    // reader sees one whole version or the next; 0 or the errno.
    [[nodiscard]] int replace(std::string_view text) const;
    // Creates and removes a temporary file beside it, so that a folder in
    // which no version could be made is an error at start; 0 or the errno.
    [[nodiscard]] int check_replaceable() const;
    // Creates it if it does not exist and sets its time to now; 0 or the
    // errno. What holds no document is only given the time.
    [[nodiscard]] int touch() const;
    // Removes a file that holds a document (none there is no error); 0 or
    // the errno.
    [[nodiscard]] int remove() const;

private:
    enum class Kind : std::uint8_t { Absent, Regular, Special };
    OutputPlace(int folder, std::string name, std::string path);
    [[nodiscard]] int settle();
    [[nodiscard]] std::expected<std::pair<int, std::string>, int> create_beside() const;

    int folder_ = -1;   // O_PATH descriptor of the folder the name is in
    std::string name_;  // the last part, after its links
    std::string path_;
    Kind kind_ = Kind::Absent;
    bool device_ = false;  // a character device
    // The file's device and inode, or, for a name not yet there, its
    // folder's.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// A temporary name to write `name`'s next version under, from `suffix` (which
// makes it unique): `name` with `suffix` appended, its end cut off where both
// would pass `longest` bytes (cut between characters, not within a UTF-8
// sequence), so the temporary name fits wherever the final name fits.
[[nodiscard]] std::string temporary_name(std::string_view name, std::string_view suffix,
                                         std::size_t longest);

}  // namespace harness::detail
