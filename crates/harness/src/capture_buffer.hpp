#pragma once

// Where captured output waits while its test runs: in fixed-size chunks, so a
// chatty test's output grows without being copied, and under one memory
// budget shared by every worker, so that memory does not grow with the number
// of threads running chatty tests at once.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace harness::detail {

using Chunk = std::unique_ptr<char[]>;

// The chunks the workers' captured output may hold beyond each worker's first
// one. A test that needs a chunk past the limit waits until another test
// gives chunks back, except the earliest started of the tests that hold or
// ask for chunks, which never waits: so some test always moves on, and
// memory stays within the limit plus what that one test writes.
//
// Thread-safe.
class OutputBudget {
public:
    static constexpr std::size_t kChunkSize = std::size_t{64} << 10;

    explicit OutputBudget(std::size_t limit_bytes);
    OutputBudget(const OutputBudget&) = delete;
    OutputBudget& operator=(const OutputBudget&) = delete;

    // A chunk of kChunkSize bytes for the test `ticket` (its place in the
    // start order), waiting for it as above.
    [[nodiscard]] Chunk acquire(std::size_t ticket);
    // Gives back every chunk the test `ticket` acquired.
    void release(std::vector<Chunk>& chunks, std::size_t ticket);

private:
    const std::size_t limit_;  // chunks

    // State below is protected by mutex_.
    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t in_use_ = 0;
    std::size_t waiting_ = 0;
    std::multiset<std::size_t> holders_;  // one entry per acquired chunk
    std::vector<Chunk> spare_;            // given back, for reuse
};

// One worker's captured output of the test it runs. Its first chunk is its
// own and kept from test to test; the others come from the budget.
//
// Not thread-safe: only its worker's thread uses it.
class CaptureBuffer {
public:
    explicit CaptureBuffer(OutputBudget& budget) : budget_(budget) {}
    ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    // The test `ticket` starts writing into the (empty) buffer.
    void begin(std::size_t ticket) { ticket_ = ticket; }
    void append(const char* data, std::size_t size);
    // What was appended since begin, as one text; the buffer is then empty.
    [[nodiscard]] std::string take();
    void clear();

private:
    OutputBudget& budget_;
    std::size_t ticket_ = 0;
    Chunk own_;
    std::vector<Chunk> borrowed_;
    // Bytes used in the last chunk; every chunk before it is full.
    std::size_t used_ = 0;
};

}  // namespace harness::detail
