/*
 * Collects a test's output in a linked chain of fixed-size chunks that can be read while it is
 * still being written. CaptureBuffer takes chunks from a ChunkSource, publishes the first when
 * output arrives, and uses release stores so that a reader's acquire loads see only finished
 * bytes. take copies the chain out and then clears it, which hands back the chunks after the
 * first. HeapChunks serves process memory and recycles chunks through a locked list.
 */
#include "capture/capture_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace harness::detail {
namespace {

// Spare chunks beyond this many are freed: enough for every worker's
// chatty test to go on without a new allocation.
constexpr std::size_t kSpareChunks = 1024;

ChunkHeader* after(const ChunkSource& source, ChunkHeader* chunk) {
    const std::uint64_t next = chunk->next.load(std::memory_order_relaxed);
    // Positions cross processes as numbers, so back to an address here.
    return next == 0 ? nullptr
                     : reinterpret_cast<ChunkHeader*>(  // NOLINT(performance-no-int-to-ptr)
                           source.base() + next);
}

}  // namespace

HeapChunks::~HeapChunks() {
    for (ChunkHeader* chunk : spare_) {
        chunk->~ChunkHeader();
        ::operator delete(chunk);
    }
}

ChunkHeader* HeapChunks::acquire() {
    {
        const std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            ChunkHeader* chunk = spare_.back();
            spare_.pop_back();
            return chunk;
        }
    }
    // Not zeroed past the header: a page is touched only once output
    // reaches it.
    void* memory = ::operator new(kChunkSize, std::nothrow);
    return memory == nullptr ? nullptr : new (memory) ChunkHeader;
}

// The header is reset first because acquire hands out a spare chunk as it is, and callers rely on
// a zero header.
void HeapChunks::release(ChunkHeader* chunk) {
    chunk->next.store(0, std::memory_order_relaxed);
    chunk->used.store(0, std::memory_order_relaxed);
    {
        const std::lock_guard lock(mutex_);
        if (spare_.size() < kSpareChunks) {
            spare_.push_back(chunk);
            return;
        }
    }
    chunk->~ChunkHeader();
    ::operator delete(chunk);
}

CaptureBuffer::~CaptureBuffer() {
    clear();
    if (first_ != nullptr) {
        source_.release(first_);
    }
}

// Leaves the chain alone, so take or clear must have emptied it; otherwise old text would be
// published under the new ticket.
void CaptureBuffer::begin(std::size_t ticket) {
    ticket_ = ticket;
    published_ = false;
    lost_ = false;
}

void CaptureBuffer::append(const char* data, std::size_t size) {
    if (size == 0 || lost_) {
        return;
    }
    if (first_ == nullptr) {
        first_ = source_.acquire();
        last_ = first_;
        if (first_ == nullptr) {
            lost_ = true;
            return;
        }
    }
    if (!published_) {
        source_.publish_first(ticket_, first_);
        published_ = true;
    }
    while (size != 0) {
        std::uint64_t used = last_->used.load(std::memory_order_relaxed);
        // A full chunk gets a successor only when more bytes come. For kChunkPayload + 10 bytes,
        // the first pass fills one chunk and the second links another and copies 10.
        if (used == kChunkPayload) {
            ChunkHeader* next = source_.acquire();
            if (next == nullptr) {
                // Said once, where the output stops, in the room kept for it.
                lost_ = true;
                return;
            }
            last_->next.store(reinterpret_cast<std::uintptr_t>(next) - source_.base(),
                              std::memory_order_release);
            last_ = next;
            used = 0;
        }
        const std::size_t count = std::min<std::size_t>(size, kChunkPayload - used);
        std::memcpy(reinterpret_cast<char*>(last_ + 1) + used, data, count);
        // Release order after the copy: a reader that sees this count also sees the bytes it
        // covers.
        last_->used.store(used + count, std::memory_order_release);
        data += count;
        size -= count;
    }
}

std::string CaptureBuffer::take() {
    // A chunk kept from an earlier test leaves first_ set, so published_ decides whether there is
    // text to read.
    const std::uint64_t first =
        published_ ? reinterpret_cast<std::uintptr_t>(first_) - source_.base() : 0;
    std::string text = read_chunks(source_.base(), first, [](std::uint64_t) { return true; });
    if (lost_) {
        text += kLost;
    }
    clear();
    return text;
}

void CaptureBuffer::clear() {
    if (first_ != nullptr) {
        for (ChunkHeader* chunk = after(source_, first_); chunk != nullptr;) {
            // The link must be read before release, which may zero or free it.
            ChunkHeader* next = after(source_, chunk);
            source_.release(chunk);
            chunk = next;
        }
        first_->next.store(0, std::memory_order_relaxed);
        first_->used.store(0, std::memory_order_relaxed);
    }
    last_ = first_;
    published_ = false;
    lost_ = false;
}

}  // namespace harness::detail
