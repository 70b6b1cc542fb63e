#include "transport/transport.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "io/text.hpp"

namespace harness::detail {
namespace {

// Texts a test leaves (its failure, its output when it failed or when
// passing output is shown) and captured output go into a heap the reporter
// and the executor both map. The first half holds texts, the second capture
// chunks; output past what its half holds is marked lost. The start of each
// half is memory (kHotHalf, in the channel's own memory file); the rest is
// a file removed from its folder at once, which the kernel writes out when
// memory does not hold it, so a chatty test costs disk, not memory. Memory
// first, because a file system's first write into a new file can cost
// milliseconds (a journal entry), and most runs never write that much. The size is only an
// address range until written, but tools that shadow memory (valgrind) pay
// for all of it at every map, so it is no larger than tests need.
constexpr std::size_t kHeapSize = std::size_t{1} << 30;
// Where the process may not map that much (an address-space limit), a heap
// that leaves the rest of the room to the tests' threads: output past it is
// marked lost.
constexpr std::size_t kSmallHeapSize = std::size_t{256} << 10;
constexpr std::size_t kHotHalf = std::size_t{16} << 20;
// Offsets and sizes in the heap are 32 bits wide.
static_assert(kHeapSize <= UINT32_MAX);
// A writer claims the log's entries this many at a time, one cache line of
// them, so that writers on different processors neither take turns at one
// counter for each event nor write into one another's lines.
constexpr std::size_t kBlockEvents = 64 / sizeof(Event);
// A result's texts, in the order of their record: output, failure, skip
// reason, details.
constexpr std::size_t kResultTexts = 4;
// Where the heap's texts begin: a record's offset of 0 says it has none.
constexpr std::uint64_t kFirstText = 8;

// Entries of the log of a channel for `tests` tests: every event the
// executor can send (a start and an end for each test, and the stray
// failures), and what the writing threads leave unused, each the rest of
// its last block. A thread writes only if it ran a test or sent a stray
// failure, so there are no more of them than tests and strays together.
// Only the pages written to cost memory.
std::size_t log_size(std::size_t tests) {
    const std::size_t events = 2 * tests + Channel::kStrayTexts;
    return events + (kBlockEvents - 1) * (tests + Channel::kStrayTexts);
}

// The block of the log the calling thread writes into: which channel's
// (each channel of the process has an id of its own), and the entries left.
struct WriterBlock {
    std::uint64_t channel = 0;
    std::uint64_t at = 0;
    std::uint64_t end = 0;
};
thread_local WriterBlock t_block;
std::atomic<std::uint64_t> g_channel_ids{0};

// A process forked from a writing thread writes into blocks of its own.
void forget_block_in_child() {
    t_block = {};
}
constexpr int kHighDescriptor = 200;

std::size_t round_up(std::size_t size, std::size_t to) {
    return (size + to - 1) / to * to;
}

void* map_shared(std::size_t size, int fd) {
    const int flags = MAP_SHARED | MAP_NORESERVE | (fd < 0 ? MAP_ANONYMOUS : 0);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

// The memory at the start of each half of a heap of `heap_size` bytes.
std::size_t hot_half(std::size_t heap_size) {
    return std::min(kHotHalf, heap_size / 2);
}

// The heap: the file over the whole range, then the start of each half
// replaced by the memory file's pages after its first `hot_at` bytes. Both
// processes map it alike, so an offset names the same byte in each.
void* map_heap(int file, std::size_t size, int memory, std::size_t hot_at) {
    char* heap = static_cast<char*>(map_shared(size, file));
    if (heap == nullptr) {
        return nullptr;
    }
    const std::size_t hot = hot_half(size);
    for (const std::size_t half : {std::size_t{0}, std::size_t{1}}) {
        void* at = heap + half * (size / 2);
        const auto offset = static_cast<off_t>(hot_at + half * hot);
        if (::mmap(at, hot, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE | MAP_FIXED, memory,
                   offset) == MAP_FAILED) {
            ::munmap(heap, size);
            return nullptr;
        }
    }
    return heap;
}

// An empty file in the temporary folder that no name reaches.
int unnamed_file() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') {
        folder = "/tmp";
    }
    int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = std::string(folder) + "/harness-texts-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(pattern.c_str());
        }
    }
    return fd;
}

// `fd` moved far above the standard descriptors, which a test may close
// and reopen as something else.
int high(int fd) {
    if (fd < 0) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
    if (moved < 0) {
        return fd;
    }
    ::close(fd);
    return moved;
}

void unmap(void* memory, std::size_t size) {
    if (memory != nullptr) {
        ::munmap(memory, size);
    }
}

void close_all(const ChannelDescriptors& fds) {
    for (const int fd : {fds.shared, fds.heap, fds.wake}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    // Not FUTEX_PRIVATE_FLAG: the word is shared with another process.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                     0);
}

}  // namespace

struct Channel::Header {
    // Written once by the reporter, before any executor maps the channel.
    std::uint64_t tests = 0;
    std::uint64_t events = 0;
    alignas(64) std::atomic<std::uint64_t> claimed{0};
    alignas(64) std::atomic<std::uint64_t> heap_used{0};
    alignas(64) std::atomic<std::uint64_t> chunks_used{0};
    std::atomic<std::uint64_t> strays{0};
    alignas(64) std::atomic<std::uint32_t> reporter_asleep{0};
    alignas(64) std::atomic<std::uint32_t> stop{0};
    std::atomic<std::uint32_t> completed{0};
    alignas(64) std::atomic<std::uint64_t> reported{0};
    // Events published, counted only while a writer waits for them to be
    // reported (wait_until_reported).
    std::atomic<std::uint64_t> published{0};
    std::atomic<std::uint32_t> reported_word{0};
};

std::size_t Channel::shared_size_for(std::size_t tests, std::size_t events) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return round_up(round_up(sizeof(Channel::Header), 64) + tests * sizeof(TestSlot) +
                        kStrayTexts * sizeof(SharedText) + events * sizeof(Event),
                    page);
}

std::expected<std::unique_ptr<Channel>, std::string> Channel::create(std::size_t tests) {
    if (tests > Event::kSlotMask) {
        return std::unexpected(
            std::string("could not make the executor's channel: too many tests"));
    }
    const std::size_t events = log_size(tests);
    const std::size_t shared_size = shared_size_for(tests, events);
    // In files (memory of its own for the slots and the log), so that an
    // executor that is the program started again can map them too.
    ChannelDescriptors fds{.shared = high(::memfd_create("harness-channel", MFD_CLOEXEC)),
                           .heap = high(unnamed_file()),
                           .wake = high(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))};
    int error = errno;
    void* shared = nullptr;
    if (fds.shared >= 0) {
        shared = map_shared(shared_size, fds.shared);
        error = errno;
    }
    void* heap = nullptr;
    std::size_t heap_size = 0;
    for (const std::size_t size : {kHeapSize, kSmallHeapSize}) {
        if (shared == nullptr || fds.heap < 0 || heap != nullptr) {
            break;
        }
        heap_size = size;
        const auto memory_file = static_cast<off_t>(shared_size + 2 * hot_half(size));
        if (::ftruncate(fds.shared, memory_file) == 0 &&
            ::ftruncate(fds.heap, static_cast<off_t>(size)) == 0) {
            heap = map_heap(fds.heap, size, fds.shared, shared_size);
        }
        error = errno;
    }
    if (shared == nullptr || heap == nullptr || fds.wake < 0) {
        const std::string why = describe_errno(error);
        unmap(shared, shared_size);
        close_all(fds);
        return std::unexpected("could not make the executor's channel: " + why);
    }
    auto* header = new (shared) Header;
    header->heap_used.store(kFirstText, std::memory_order_relaxed);
    header->tests = tests;
    header->events = events;
    return std::unique_ptr<Channel>(
        new Channel(tests, events, shared, shared_size, static_cast<char*>(heap), heap_size, fds));
}

std::expected<std::unique_ptr<Channel>, std::string> Channel::attach(ChannelDescriptors fds) {
    struct stat shared_file{};
    struct stat heap_file{};
    if (::fstat(fds.shared, &shared_file) != 0 || ::fstat(fds.heap, &heap_file) != 0) {
        return std::unexpected(std::string("not the descriptors of an executor's channel"));
    }
    const auto heap_size = static_cast<std::size_t>(heap_file.st_size);
    if ((heap_size != kHeapSize && heap_size != kSmallHeapSize) ||
        static_cast<std::size_t>(shared_file.st_size) < sizeof(Header) + 2 * hot_half(heap_size)) {
        return std::unexpected(std::string("not the descriptors of an executor's channel"));
    }
    const std::size_t shared_size =
        static_cast<std::size_t>(shared_file.st_size) - 2 * hot_half(heap_size);
    void* shared = map_shared(shared_size, fds.shared);
    void* heap = map_heap(fds.heap, heap_size, fds.shared, shared_size);
    const auto* header = static_cast<const Header*>(shared);
    if (shared == nullptr || heap == nullptr || header->tests == 0 ||
        header->events != log_size(header->tests) ||
        shared_size_for(header->tests, header->events) != shared_size) {
        unmap(shared, shared_size);
        unmap(heap, heap_size);
        return std::unexpected(std::string("not the descriptors of an executor's channel"));
    }
    return std::unique_ptr<Channel>(new Channel(header->tests, header->events, shared, shared_size,
                                                static_cast<char*>(heap), heap_size, fds));
}

Channel::Channel(std::size_t tests, std::size_t events, void* shared, std::size_t shared_size,
                 char* heap, std::size_t heap_size, ChannelDescriptors fds)
    : tests_(tests),
      events_(events),
      shared_(shared),
      shared_size_(shared_size),
      header_(static_cast<Header*>(shared)),
      slots_(
          reinterpret_cast<TestSlot*>(static_cast<char*>(shared) + round_up(sizeof(Header), 64))),
      stray_texts_(reinterpret_cast<SharedText*>(slots_ + tests)),
      log_(reinterpret_cast<Event*>(stray_texts_ + kStrayTexts)),
      heap_(heap),
      heap_size_(heap_size),
      fds_(fds),
      wake_fd_(fds.wake),
      id_(g_channel_ids.fetch_add(1, std::memory_order_relaxed) + 1) {
    static const bool forgets = [] {
        return ::pthread_atfork(nullptr, nullptr, forget_block_in_child) == 0;
    }();
    (void)forgets;
}

Channel::~Channel() {
    close_all(fds_);
    ::munmap(heap_, heap_size_);
    ::munmap(shared_, shared_size_);
}

TestSlot* Channel::slot_at(std::size_t slot) const {
    if (slot >= tests_) {
        return nullptr;
    }
    const std::size_t half = (tests_ + 1) / 2;
    return &slots_[slot < half ? 2 * slot : 2 * (slot - half) + 1];
}

SharedText Channel::write_text(std::string_view text) {
    const std::size_t texts = heap_size_ / 2;
    if (text.empty()) {
        return {};
    }
    const std::uint64_t offset =
        header_->heap_used.fetch_add(text.size(), std::memory_order_relaxed);
    if (offset >= texts) {
        return {};
    }
    const std::size_t size = std::min<std::size_t>(text.size(), texts - offset);
    std::memcpy(heap_ + offset, text.data(), size);
    return {.offset = static_cast<std::uint32_t>(offset), .size = static_cast<std::uint32_t>(size)};
}

std::uint32_t Channel::write_record(std::span<const std::string_view> texts, bool even_empty) {
    std::size_t bytes = 0;
    for (const std::string_view text : texts) {
        bytes += text.size();
    }
    if (bytes == 0 && !even_empty) {
        return 0;
    }
    const std::size_t sizes = texts.size() * sizeof(std::uint32_t);
    const std::size_t end = heap_size_ / 2;
    const std::uint64_t offset =
        header_->heap_used.fetch_add(sizes + bytes, std::memory_order_relaxed);
    if (offset >= end || end - offset < sizes) {
        return 0;
    }
    std::size_t at = offset + sizes;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto size = static_cast<std::uint32_t>(std::min(texts[i].size(), end - at));
        std::memcpy(heap_ + offset + i * sizeof size, &size, sizeof size);
        if (size != 0) {  // an empty view may point nowhere
            std::memcpy(heap_ + at, texts[i].data(), size);
        }
        at += size;
    }
    return static_cast<std::uint32_t>(offset);
}

bool Channel::read_record(std::uint32_t offset, std::span<std::string* const> texts) const {
    if (offset == 0) {
        return true;
    }
    const std::size_t end = heap_size_ / 2;
    const std::size_t sizes = texts.size() * sizeof(std::uint32_t);
    if (offset >= end || end - offset < sizes) {
        return false;
    }
    std::size_t at = offset + sizes;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::uint32_t size = 0;
        std::memcpy(&size, heap_ + offset + i * sizeof size, sizeof size);
        if (size > end - at) {
            return false;
        }
        texts[i]->assign(heap_ + at, size);
        at += size;
    }
    return true;
}

void Channel::publish(EventKind kind, std::uint32_t slot) {
    WriterBlock& block = t_block;
    if (block.channel != id_ || block.at == block.end) {
        const std::uint64_t at =
            header_->claimed.fetch_add(kBlockEvents, std::memory_order_relaxed);
        block = {.channel = id_,
                 .at = at,
                 .end = at >= events_ ? at : std::min<std::uint64_t>(at + kBlockEvents, events_)};
        if (block.at == block.end) {
            return;  // the log is full
        }
    }
    log_[block.at++].word.store(Event::word_of(kind, slot), std::memory_order_release);
    if (wait_until_reported_) {
        header_->published.fetch_add(1, std::memory_order_release);
    }
    // Pairs with the fence in arm_wake: either the reporter sees this event
    // before it sleeps, or this sees it asleep and wakes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (header_->reporter_asleep.load(std::memory_order_relaxed) != 0 &&
        header_->reporter_asleep.exchange(0) != 0) {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }
}

void Channel::test_started(std::size_t slot) {
    slot_at(slot)->state.store(static_cast<std::uint32_t>(SlotState::Running),
                               std::memory_order_release);
    publish(EventKind::Started, static_cast<std::uint32_t>(slot));
    if (wait_until_reported_) {
        wait_until_reported();
    }
}

void Channel::test_finished(std::size_t slot, const TestResult& result) {
    TestSlot& s = *slot_at(slot);
    s.status = static_cast<std::uint8_t>(result.status);
    s.time_limit_exceeded = result.time_limit_exceeded ? 1 : 0;
    s.skipped = result.skip_reason ? 1 : 0;
    s.duration_ns = result.duration.count();
    const std::string_view skip_reason =
        result.skip_reason ? std::string_view(*result.skip_reason) : std::string_view();
    const std::string_view texts[kResultTexts] = {result.output, result.failure_message,
                                                  skip_reason, result.details};
    s.texts = write_record(texts);
    s.state.store(static_cast<std::uint32_t>(SlotState::Finished), std::memory_order_release);
    publish(EventKind::Finished, static_cast<std::uint32_t>(slot));
}

ChunkHeader* Channel::acquire() {
    {
        const std::lock_guard lock(spare_mutex_);
        if (!spare_.empty()) {
            ChunkHeader* chunk = spare_.back();
            spare_.pop_back();
            return chunk;
        }
    }
    const std::size_t area = heap_size_ / 2 / kChunkSize * kChunkSize;
    const std::uint64_t offset =
        header_->chunks_used.fetch_add(kChunkSize, std::memory_order_relaxed);
    if (offset >= area) {
        return nullptr;
    }
    return new (heap_ + heap_size_ / 2 + offset) ChunkHeader;
}

void Channel::release(ChunkHeader* chunk) {
    chunk->next.store(0, std::memory_order_relaxed);
    chunk->used.store(0, std::memory_order_relaxed);
    const std::lock_guard lock(spare_mutex_);
    spare_.push_back(chunk);
}

void Channel::publish_first(std::size_t ticket, ChunkHeader* first) {
    if (TestSlot* slot = slot_at(ticket)) {
        slot->output_first.store(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(first) - base()),
            std::memory_order_release);
    }
}

std::string Channel::captured_so_far(std::size_t slot) const {
    const TestSlot* s = slot_at(slot);
    if (s == nullptr) {
        return {};
    }
    const std::uint64_t begin = heap_size_ / 2;
    const std::uint64_t end = begin + heap_size_ / 2 / kChunkSize * kChunkSize;
    std::uint64_t left = (end - begin) / kChunkSize;  // a loop scribbled in ends too
    const auto readable = [&](std::uint64_t at) {
        return left-- != 0 && at >= begin && at < end && (at - begin) % kChunkSize == 0;
    };
    return read_chunks(base(), s->output_first.load(std::memory_order_acquire), readable);
}

void Channel::stray_failure(std::string_view message) {
    const std::uint64_t index = header_->strays.fetch_add(1, std::memory_order_relaxed);
    if (index >= kStrayTexts) {
        return;
    }
    // The event's release publishes the text with it.
    stray_texts_[index] = write_text(message);
    publish(EventKind::StrayFailure, static_cast<std::uint32_t>(index));
}

std::optional<std::string> Channel::stray_text(const Event& event) const {
    const std::uint32_t word = event.word.load(std::memory_order_acquire);
    const std::uint32_t index = Event::slot_of(word);
    if (Event::kind_of(word) != EventKind::StrayFailure || index >= kStrayTexts) {
        return std::nullopt;
    }
    return text(stray_texts_[index]);
}

void Channel::last_words(std::size_t slot, std::string_view message) {
    TestSlot* s = slot_at(slot);
    if (s == nullptr) {
        return;
    }
    const std::string_view texts[1] = {message};
    s->last_words.store(write_record(texts, true), std::memory_order_release);
}

void Channel::completed() {
    header_->completed.store(1, std::memory_order_release);
}

bool Channel::stop_requested() const {
    return header_->stop.load(std::memory_order_acquire) != 0;
}

void Channel::wait_until_reported() {
    const std::uint64_t target = header_->published.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t word = header_->reported_word.load(std::memory_order_acquire);
        if (header_->reported.load(std::memory_order_acquire) >= target) {
            return;
        }
        // Bounded, so a reporter that never answers leaves the executor
        // looking again rather than asleep for good; the reporter's death
        // ends the executor anyway.
        const timespec patience{.tv_sec = 0, .tv_nsec = 100'000'000};
        futex(&header_->reported_word, FUTEX_WAIT, word, &patience);
    }
}

void Channel::open_claimed_blocks() {
    const std::size_t claimed =
        std::min<std::size_t>(header_->claimed.load(std::memory_order_acquire), events_);
    for (; opened_ < claimed; opened_ += kBlockEvents) {
        open_.push_back({.at = opened_, .end = std::min(opened_ + kBlockEvents, events_)});
    }
}

bool Channel::valid(std::uint32_t word) const {
    const std::uint32_t slot = Event::slot_of(word);
    switch (Event::kind_of(word)) {
        case EventKind::Started:
        case EventKind::Finished:
            return slot < tests_;
        case EventKind::StrayFailure:
            return slot < kStrayTexts;
        case EventKind::None:
            break;
    }
    return false;
}

// Each writer's events are in order within its blocks, and its blocks in
// the order of the log: taking from the oldest block that has one keeps
// every test's start before its end.
const Event* Channel::next_event(bool writer_gone) {
    open_claimed_blocks();
    for (auto it = open_.begin(); it != open_.end();) {
        OpenBlock& block = *it;
        const Event* found = nullptr;
        while (found == nullptr && block.at < block.end) {
            const Event& event = log_[block.at];
            const std::uint32_t word = event.word.load(std::memory_order_acquire);
            if (word == 0 && !writer_gone) {
                break;  // not yet written
            }
            // With the writer gone, an entry never written is one it claimed
            // and died or ended before using.
            ++block.at;
            if (valid(word)) {
                found = &event;
            }
        }
        it = block.at == block.end ? open_.erase(it) : it + 1;
        if (found != nullptr) {
            ++taken_;
            return found;
        }
    }
    return nullptr;
}

bool Channel::has_event() const {
    const auto written = [&](std::size_t at) {
        return log_[at].word.load(std::memory_order_acquire) != 0;
    };
    for (const OpenBlock& block : open_) {
        if (block.at < block.end && written(block.at)) {
            return true;
        }
    }
    const std::size_t claimed =
        std::min<std::size_t>(header_->claimed.load(std::memory_order_acquire), events_);
    for (std::size_t at = opened_; at < claimed; at += kBlockEvents) {
        if (written(at)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> Channel::text(const SharedText& text) const {
    if (text.offset > heap_size_ / 2 || text.size > heap_size_ / 2 - text.offset) {
        return std::nullopt;
    }
    return std::string(heap_ + text.offset, text.size);
}

SlotState Channel::state(std::size_t slot) const {
    const TestSlot* s = slot_at(slot);
    const std::uint32_t state = s != nullptr ? s->state.load(std::memory_order_acquire) : 0;
    return state <= static_cast<std::uint32_t>(SlotState::Finished) ? static_cast<SlotState>(state)
                                                                    : SlotState::Running;
}

std::optional<TestResult> Channel::result(std::size_t slot) const {
    if (state(slot) != SlotState::Finished) {
        return std::nullopt;
    }
    const TestSlot& s = *slot_at(slot);
    if (s.status > static_cast<std::uint8_t>(Verdict::Ignored)) {
        return std::nullopt;
    }
    TestResult result;
    std::string skip;
    std::string* const texts[kResultTexts] = {&result.output, &result.failure_message, &skip,
                                              &result.details};
    if (!read_record(s.texts, texts)) {
        return std::nullopt;
    }
    result.status = static_cast<Verdict>(s.status);
    if (s.skipped != 0) {
        result.skip_reason = std::move(skip);
    }
    result.time_limit_exceeded = s.time_limit_exceeded != 0;
    result.duration = std::chrono::nanoseconds(s.duration_ns);
    return result;
}

std::optional<std::string> Channel::last_words(std::size_t slot) const {
    const TestSlot* s = slot_at(slot);
    const std::uint32_t record = s != nullptr ? s->last_words.load(std::memory_order_acquire) : 0;
    if (record == 0) {
        return std::nullopt;
    }
    std::string words;
    std::string* const texts[1] = {&words};
    if (!read_record(record, texts)) {
        return std::nullopt;
    }
    return words;
}

bool Channel::has_completed() const {
    return header_->completed.load(std::memory_order_acquire) != 0;
}

void Channel::request_stop() {
    header_->stop.store(1, std::memory_order_release);
}

void Channel::reported() {
    header_->reported.store(taken_, std::memory_order_release);
    header_->reported_word.fetch_add(1, std::memory_order_release);
    if (wait_until_reported_) {
        futex(&header_->reported_word, FUTEX_WAKE, 1, nullptr);
    }
}

bool Channel::arm_wake() {
    header_->reporter_asleep.store(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (has_event()) {
        header_->reporter_asleep.store(0, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void Channel::disarm_wake() {
    header_->reporter_asleep.store(0, std::memory_order_relaxed);
    std::uint64_t count = 0;
    (void)!::read(wake_fd_, &count, sizeof count);
}

}  // namespace harness::detail
