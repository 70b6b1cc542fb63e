#pragma once

// Where captured output waits while its test runs: in fixed-size chunks, so a
// chatty test's output grows without being copied. In an executor the chunks
// live in memory the reporter maps too, linked from the test's slot, so what
// a test wrote before its process died is still there to show. Writers never
// wait for chunks: past what memory holds, the kernel writes the file behind
// them out (transport.cpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace harness::detail {

// The head of every chunk: the next chunk of the same text, and how many
// bytes of this one are written, each stored after what it describes. The
// next chunk is named by its distance from the source's base, which two
// processes that map one source at different addresses agree on.
struct ChunkHeader {
    std::atomic<std::uint64_t> next{0};  // 0: none
    std::atomic<std::uint64_t> used{0};
};

inline constexpr std::size_t kChunkSize = std::size_t{64} << 10;
inline constexpr std::size_t kChunkPayload = kChunkSize - sizeof(ChunkHeader);

// Where chunks come from. Thread-safe.
class ChunkSource {
public:
    ChunkSource() = default;
    ChunkSource(const ChunkSource&) = delete;
    ChunkSource& operator=(const ChunkSource&) = delete;
    virtual ~ChunkSource() = default;

    // A chunk of kChunkSize bytes, its header zero; nullptr when none can
    // be had.
    [[nodiscard]] virtual ChunkHeader* acquire() = 0;
    virtual void release(ChunkHeader* chunk) = 0;
    // The output of the test `ticket` now begins at `first`.
    virtual void publish_first(std::size_t /*ticket*/, ChunkHeader* /*first*/) {}
    // What chunks are named from; no chunk lies at it.
    [[nodiscard]] virtual std::uintptr_t base() const { return 0; }
};

// Chunks of the process's own memory, kept for reuse once given back.
class HeapChunks final : public ChunkSource {
public:
    HeapChunks() = default;
    ~HeapChunks() override;
    HeapChunks(const HeapChunks&) = delete;
    HeapChunks& operator=(const HeapChunks&) = delete;

    [[nodiscard]] ChunkHeader* acquire() override;
    void release(ChunkHeader* chunk) override;

private:
    std::mutex mutex_;
    std::vector<ChunkHeader*> spare_;  // guarded by mutex_
};

// The text in the chunks from the one at `first` (from `base`; 0: none)
// on; stops at a chunk that `readable(offset)` refuses, which the reporter
// uses to check that every chunk lies in the mapping it shares.
template <class Readable>
std::string read_chunks(std::uintptr_t base, std::uint64_t first, Readable readable) {
    std::string text;
    for (std::uint64_t at = first; at != 0 && readable(at);) {
        // Positions cross processes as numbers, so back to an address here.
        const auto* chunk =
            reinterpret_cast<const ChunkHeader*>(base + at);  // NOLINT(performance-no-int-to-ptr)
        const std::uint64_t used =
            std::min<std::uint64_t>(chunk->used.load(std::memory_order_acquire), kChunkPayload);
        text.append(reinterpret_cast<const char*>(chunk + 1), used);
        at = chunk->next.load(std::memory_order_acquire);
    }
    return text;
}

// One worker's captured output of the test it runs. Its first chunk is kept
// from test to test; the others go back to the source after each test.
//
// Not thread-safe: only its worker's thread uses it.
class CaptureBuffer {
public:
    explicit CaptureBuffer(ChunkSource& source) : source_(source) {}
    ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    // The test `ticket` starts writing into the (empty) buffer.
    void begin(std::size_t ticket);
    void append(const char* data, std::size_t size);
    // What was appended since begin, as one text; the buffer is then empty.
    [[nodiscard]] std::string take();
    void clear();

private:
    // The line that stands for output that found no chunk.
    static constexpr std::string_view kLost = "\n[output lost: no memory left to capture it]\n";

    ChunkSource& source_;
    std::size_t ticket_ = 0;
    ChunkHeader* first_ = nullptr;
    ChunkHeader* last_ = nullptr;
    bool published_ = false;
    bool lost_ = false;
};

}  // namespace harness::detail
