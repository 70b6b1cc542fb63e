/*
 * Shares a list of suites between processes in a memory file, so that executors can claim them
 * without a lock and no suite goes to two claimers. create lays out a Header and one Entry per
 * suite, and attach maps the same file elsewhere once its header and size agree. claim moves a
 * shared cursor along the entries, and tests_of gives the claimed suite's range of plan positions.
 * After create, only the cursor and the owners change, both atomically.
 */
#include "supervise/suite_board.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "io/text.hpp"

namespace harness::detail {

struct SuiteBoard::Header {
    // Written once by the reporter, before any executor maps the board.
    std::uint64_t magic = 0;
    std::uint64_t suites = 0;
    std::uint64_t tests = 0;
    // Claimers keep writing the cursor, so it gets a cache line apart from the fields above, which
    // they only read.
    alignas(64) std::atomic<std::uint64_t> cursor{0};
};

struct SuiteBoard::Entry {
    // 0 means unclaimed, so a claimer's number must not be 0: its claim would leave the suite
    // looking free.
    std::atomic<std::uint32_t> owner{0};
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

namespace {

constexpr std::uint64_t kMagic = 0x7375697465626f61;  // "suiteboa"

void* map(int fd, std::size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

std::size_t SuiteBoard::bytes_for(std::size_t suites) {
    return sizeof(Header) + suites * sizeof(Entry);
}

std::expected<std::unique_ptr<SuiteBoard>, std::string> SuiteBoard::create(
    std::span<const SuiteSpan> suites, std::size_t tests) {
    // An Entry holds plan positions in 32 bits, so larger ones would be cut off by the casts
    // below.
    if (tests > UINT32_MAX) {
        return std::unexpected(std::string("too many tests to claim by suite"));
    }
    const std::size_t bytes = bytes_for(suites.size());
    // A file of memory, so that an executor that is the program started
    // again maps it too.
    const int fd = ::memfd_create("harness-suites", MFD_CLOEXEC);
    void* memory = nullptr;
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        memory = map(fd, bytes);
    }
    if (memory == nullptr) {
        // Reached when any of the three calls failed, as `memory` is then still null. errno is
        // read before close can change it.
        const std::string why = describe_errno(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return std::unexpected("could not make the executors' list of suites: " + why);
    }
    auto* header = new (memory) Header;
    header->magic = kMagic;
    header->suites = suites.size();
    header->tests = tests;
    auto* entries = reinterpret_cast<Entry*>(header + 1);
    for (std::size_t i = 0; i < suites.size(); ++i) {
        Entry* entry = new (entries + i) Entry;
        entry->begin = static_cast<std::uint32_t>(suites[i].begin);
        entry->end = static_cast<std::uint32_t>(suites[i].end);
    }
    // The board now owns the mapping and the descriptor; its destructor releases both.
    return std::unique_ptr<SuiteBoard>(new SuiteBoard(memory, bytes, fd, suites.size(), tests));
}

std::expected<std::unique_ptr<SuiteBoard>, std::string> SuiteBoard::attach(int fd,
                                                                           std::size_t tests) {
    const std::string not_one = "not the descriptor of the executors' list of suites";
    struct stat file{};
    if (::fstat(fd, &file) != 0 || static_cast<std::size_t>(file.st_size) < sizeof(Header)) {
        return std::unexpected(not_one);
    }
    const auto bytes = static_cast<std::size_t>(file.st_size);
    void* memory = map(fd, bytes);
    if (memory == nullptr) {
        return std::unexpected(not_one);
    }
    const auto* header = static_cast<const Header*>(memory);
    // Dividing first bounds the number of suites, so the multiplication in bytes_for cannot
    // overflow on a huge one. When this refuses, the mapping is undone but `fd` stays open, still
    // the caller's.
    if (header->magic != kMagic || header->tests != tests ||
        header->suites > (bytes - sizeof(Header)) / sizeof(Entry) ||
        bytes_for(header->suites) != bytes) {
        ::munmap(memory, bytes);
        return std::unexpected(not_one);
    }
    return std::unique_ptr<SuiteBoard>(new SuiteBoard(memory, bytes, fd, header->suites, tests));
}

SuiteBoard::SuiteBoard(void* memory, std::size_t bytes, int fd, std::size_t suites,
                       std::size_t tests)
    : memory_(memory),
      bytes_(bytes),
      fd_(fd),
      suites_(suites),
      tests_(tests),
      header_(static_cast<Header*>(memory)),
      entries_(reinterpret_cast<Entry*>(header_ + 1)) {}

SuiteBoard::~SuiteBoard() {
    ::munmap(memory_, bytes_);
    ::close(fd_);
}

// Say two claimers both read cursor 3. One becomes owner of suite 3; the other's exchange fails,
// but it still helps the cursor on to 4 and tries there. So a claimer that dies between the two
// exchanges holds up nobody, and a late one cannot move the cursor back, as its expected value no
// longer matches.
std::optional<std::size_t> SuiteBoard::claim(std::uint32_t claimer) {
    for (;;) {
        const std::uint64_t at = header_->cursor.load(std::memory_order_acquire);
        if (at >= suites_) {
            return std::nullopt;
        }
        std::uint32_t nobody = 0;
        const bool mine =
            entries_[at].owner.compare_exchange_strong(nobody, claimer, std::memory_order_acq_rel);
        // Whoever has it, the cursor moves past it, unless another claimer
        // moved it first.
        std::uint64_t expected = at;
        header_->cursor.compare_exchange_strong(expected, at + 1, std::memory_order_acq_rel);
        if (mine) {
            return static_cast<std::size_t>(at);
        }
    }
}

// An empty range or one past the plan gives none, on which SlotWatch::next_test claims another
// suite.
std::optional<SuiteSpan> SuiteBoard::tests_of(std::size_t suite) const {
    if (suite >= suites_) {
        return std::nullopt;
    }
    const Entry& entry = entries_[suite];
    if (entry.begin >= entry.end || entry.end > tests_) {
        return std::nullopt;
    }
    return SuiteSpan{.begin = entry.begin, .end = entry.end};
}

// 0 is the answer both for an unclaimed suite and for a position past the list.
std::uint32_t SuiteBoard::owner(std::size_t suite) const {
    return suite < suites_ ? entries_[suite].owner.load(std::memory_order_acquire) : 0;
}

// The suites before this position have all been claimed, since claim tries for the owner before it
// moves the cursor.
std::size_t SuiteBoard::cursor() const {
    const std::uint64_t at = header_->cursor.load(std::memory_order_acquire);
    return at < suites_ ? static_cast<std::size_t>(at) : suites_;
}

}  // namespace harness::detail
