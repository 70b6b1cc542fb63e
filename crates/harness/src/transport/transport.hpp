#pragma once

// How an executor (the child process that runs tests) tells the reporter
// (the process the user started, which never runs a test) what happens:
// through memory both map, made by the reporter before the fork.
//
// The channel holds one slot per test the executor was given, a log of
// events, and a heap of texts. A worker writes its test's slot itself:
// Running before the test runs, its result and then Finished after, each
// field written before the state that says it is there (release), so
// whatever the executor dies of, the reporter finds every test in one of
// three states and every finished result whole. The event log only says in
// which order to report: each writing thread claims a block of it at a time
// and writes its events there in the order they happened, and the reporter
// takes them block by block, so each test's start comes before its end and,
// with one thread, every event in the order it happened. The log is as long
// as every event the executor can send, so no writer ever waits for the
// reporter. A writer makes a system call only to wake a reporter that
// sleeps.
//
// The reporter trusts nothing it reads here: a test that writes through a
// wild pointer may have scribbled on the mapping, so every index and length
// is checked before use.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_buffer.hpp"
#include "execute/result.hpp"

namespace harness::detail {

// A text in the channel's heap, which is smaller than 4 GiB.
struct SharedText {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

enum class SlotState : std::uint8_t { NotStarted = 0, Running = 1, Finished = 2 };

// Half a cache line a test: both processes touch every slot, so each byte
// here is paid twice per test in memory. The two tests that share a line are
// far apart in the plan (Channel::slot_at), so workers finishing tests side
// by side do not write the same line. A result's texts are one record in the
// heap (a size for each, then the bytes), so a test whose texts are all
// empty, as most are, costs the heap nothing.
struct alignas(32) TestSlot {
    std::atomic<std::uint32_t> state{0};
    // The first chunk of what the test has written so far, while it runs,
    // as an offset from the heap's start (0: none); the heap is smaller than
    // 4 GiB.
    std::atomic<std::uint32_t> output_first{0};
    // Set, while the test runs, by a guard that ends the process under the
    // test (a check that cannot unwind): where the record of the failure it
    // ends with begins (0: none).
    std::atomic<std::uint32_t> last_words{0};
    // Which test of the plan the slot stands for, set before the executor
    // starts: an executor that is the program started again finds its
    // tests here.
    std::uint32_t plan_index = 0;
    // The result, valid once state is Finished: where the record of its
    // texts begins (0: every one empty), its verdict and its time.
    std::uint32_t texts = 0;
    std::uint8_t status = 0;
    std::uint8_t time_limit_exceeded = 0;
    std::uint8_t skipped = 0;
    std::int64_t duration_ns = 0;
};
static_assert(sizeof(TestSlot) == 32);

enum class EventKind : std::uint8_t { None = 0, Started = 1, Finished = 2, StrayFailure = 3 };

// One word, so that an event is published whole by one store: its kind in
// the top two bits (None, 0, until published), and below them, for Started
// and Finished, the test's slot; for StrayFailure, which stray text holds
// its message (Channel::stray_text). Both processes touch every event, so
// each byte here too is paid twice per test.
struct Event {
    static constexpr unsigned kKindShift = 30;
    static constexpr std::uint32_t kSlotMask = (std::uint32_t{1} << kKindShift) - 1;

    std::atomic<std::uint32_t> word{0};

    // The one encoding of a word, both ways.
    [[nodiscard]] static constexpr std::uint32_t word_of(EventKind kind, std::uint32_t slot) {
        return (static_cast<std::uint32_t>(kind) << kKindShift) | slot;
    }
    [[nodiscard]] static constexpr EventKind kind_of(std::uint32_t word) {
        return static_cast<EventKind>(word >> kKindShift);
    }
    [[nodiscard]] static constexpr std::uint32_t slot_of(std::uint32_t word) {
        return word & kSlotMask;
    }

    [[nodiscard]] EventKind kind() const { return kind_of(word.load(std::memory_order_acquire)); }
    [[nodiscard]] std::uint32_t slot() const {
        return slot_of(word.load(std::memory_order_acquire));
    }
};
static_assert(sizeof(Event) == 4);

// The descriptors through which a process that starts again as an executor
// maps the channel its reporter made.
struct ChannelDescriptors {
    int shared = -1;
    int heap = -1;
    int wake = -1;
};

class Channel final : public ChunkSource {
public:
    // Stray failures a channel holds the messages of.
    static constexpr std::size_t kStrayTexts = 256;

    // A channel for `tests` tests; an error naming what could not be made.
    [[nodiscard]] static std::expected<std::unique_ptr<Channel>, std::string> create(
        std::size_t tests);
    // The channel behind `fds`, made by a reporter; an error when they are
    // not one.
    [[nodiscard]] static std::expected<std::unique_ptr<Channel>, std::string> attach(
        ChannelDescriptors fds);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    [[nodiscard]] std::size_t size() const { return tests_; }
    [[nodiscard]] ChannelDescriptors descriptors() const { return fds_; }
    // The reporter's side, before the executor starts: which test of the
    // plan `slot` stands for.
    void assign(std::size_t slot, std::size_t plan_index) {
        slot_at(slot)->plan_index = static_cast<std::uint32_t>(plan_index);
    }
    [[nodiscard]] std::size_t plan_index(std::size_t slot) const {
        return slot_at(slot)->plan_index;
    }

    // The executor's side, from any of its threads.
    void test_started(std::size_t slot);
    void test_finished(std::size_t slot, const TestResult& result);
    // Where the executor's workers capture their tests' output.
    [[nodiscard]] ChunkHeader* acquire() override;
    void release(ChunkHeader* chunk) override;
    void publish_first(std::size_t ticket, ChunkHeader* first) override;
    [[nodiscard]] std::uintptr_t base() const override {
        return reinterpret_cast<std::uintptr_t>(heap_);
    }
    // A check failed on a thread that runs no test; past kStrayTexts of
    // them, the rest are dropped.
    void stray_failure(std::string_view message);
    // The test of `slot` ends the process with this failure.
    void last_words(std::size_t slot, std::string_view message);
    // Every test the executor was given has been reported; it ends next.
    void completed();
    [[nodiscard]] bool stop_requested() const;
    // Waits until the reporter has written out every event so far: with
    // output uncaptured and one thread, so a test's start line is out before
    // the test writes.
    void wait_until_reported();
    // Whether test_started waits so.
    void set_wait_until_reported(bool wait) { wait_until_reported_ = wait; }

    // The reporter's side.
    // The next event in order, or nullptr when none is published yet; once
    // the executor has ended (`writer_gone`), past events it claimed and
    // never published. Taken events stay valid while the channel lives, and
    // each is one the executor published whole, of a kind and slot that
    // exist.
    [[nodiscard]] const Event* next_event(bool writer_gone = false);
    // Whether an event is published that next_event has not returned.
    [[nodiscard]] bool has_event() const;
    [[nodiscard]] std::optional<std::string> text(const SharedText& text) const;
    // The message of a StrayFailure event; nullopt when it is not one.
    [[nodiscard]] std::optional<std::string> stray_text(const Event& event) const;
    [[nodiscard]] SlotState state(std::size_t slot) const;
    // The result in a finished slot; nullopt when the slot is torn.
    [[nodiscard]] std::optional<TestResult> result(std::size_t slot) const;
    [[nodiscard]] std::optional<std::string> last_words(std::size_t slot) const;
    // What the test of `slot` had written when its process died.
    [[nodiscard]] std::string captured_so_far(std::size_t slot) const;
    [[nodiscard]] bool has_completed() const;
    void request_stop();
    // Every event taken so far is written out.
    void reported();
    // A descriptor that becomes readable when an event is published after
    // arm_wake() returned true; read it with disarm_wake(). arm_wake()
    // returns false when an event came first: then do not sleep.
    [[nodiscard]] int wake_fd() const { return wake_fd_; }
    [[nodiscard]] bool arm_wake();
    void disarm_wake();

private:
    struct Header;

    [[nodiscard]] static std::size_t shared_size_for(std::size_t tests, std::size_t events);

    Channel(std::size_t tests, std::size_t events, void* shared, std::size_t shared_size,
            char* heap, std::size_t heap_size, ChannelDescriptors fds);

    [[nodiscard]] SharedText write_text(std::string_view text);
    // A record of `texts` in the heap: where it begins; 0 when the heap is
    // full (they then read back empty) or, unless `even_empty`, every text
    // is empty. A text past the heap's end is cut.
    [[nodiscard]] std::uint32_t write_record(std::span<const std::string_view> texts,
                                             bool even_empty = false);
    // Reads the record at `offset` into `texts`, one text each; false when
    // it does not fit in the heap (written over).
    [[nodiscard]] bool read_record(std::uint32_t offset, std::span<std::string* const> texts) const;
    void publish(EventKind kind, std::uint32_t slot);
    // The slot of test `slot`; nullptr past the last. Tests next to each
    // other in the plan sit in different cache lines: the first half of the
    // slots in the even places, the second in the odd.
    [[nodiscard]] TestSlot* slot_at(std::size_t slot) const;
    // The reporter's side: every block writers have claimed is open.
    void open_claimed_blocks();
    // Whether an event's word names a kind and a slot or stray text that
    // exist.
    [[nodiscard]] bool valid(std::uint32_t word) const;

    const std::size_t tests_;
    const std::size_t events_;
    void* const shared_;
    const std::size_t shared_size_;
    Header* const header_;
    TestSlot* const slots_;
    SharedText* const stray_texts_;  // kStrayTexts of them
    Event* const log_;
    char* const heap_;
    const std::size_t heap_size_;
    const ChannelDescriptors fds_;
    const int wake_fd_;
    const std::uint64_t id_;  // the process's own name for this channel
    bool wait_until_reported_ = false;
    // The executor's own: chunks given back, for reuse.
    std::mutex spare_mutex_;
    std::vector<ChunkHeader*> spare_;  // guarded by spare_mutex_
    // The reporter's own: the blocks of the log whose events it has not all
    // taken, oldest first (a few: one a writer at most, and those writers
    // left unfilled), the entries of the log in blocks opened so far, and
    // the events taken.
    struct OpenBlock {
        std::size_t at = 0;
        std::size_t end = 0;
    };
    std::vector<OpenBlock> open_;
    std::size_t opened_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace harness::detail
