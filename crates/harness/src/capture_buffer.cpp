/*
 * Stores a test's output in chunks while limiting how many the tests hold together. CaptureBuffer
 * fills its own chunk first and then borrows from the shared OutputBudget, whose acquire may block
 * until another test's release. take joins the chunks and clears the buffer, which returns the
 * borrowed ones under the current ticket, so this must happen before begin sets a new one.
 */
#include "capture_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace harness::detail {
namespace {

Chunk new_chunk() {
    // Not zeroed: a page is touched only once output reaches it.
    return std::make_unique_for_overwrite<char[]>(OutputBudget::kChunkSize);
}

}  // namespace

// Rounds down to whole chunks but keeps at least one: 200 KiB gives 3, and 0 gives 1.
OutputBudget::OutputBudget(std::size_t limit_bytes)
    : limit_(std::max<std::size_t>(1, limit_bytes / kChunkSize)) {}

Chunk OutputBudget::acquire(std::size_t ticket) {
    std::unique_lock lock(mutex_);
    // Entered before the wait, so that a test still asking for its first chunk can count as the
    // earliest.
    holders_.insert(ticket);
    const auto granted = [&] { return in_use_ < limit_ || *holders_.begin() == ticket; };
    if (!granted()) {
        ++waiting_;
        returned_.wait(lock, granted);
        --waiting_;
    }
    ++in_use_;
    if (spare_.empty()) {
        lock.unlock();
        return new_chunk();
    }
    Chunk chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
}

void OutputBudget::release(std::vector<Chunk>& chunks, std::size_t ticket) {
    bool waiting = false;
    {
        const std::lock_guard lock(mutex_);
        waiting = waiting_ != 0;
        in_use_ -= chunks.size();
        // Erasing by value removes all entries of this ticket, which may make a waiting test the
        // earliest.
        holders_.erase(ticket);
        for (Chunk& chunk : chunks) {
            if (spare_.size() == limit_) {
                break;
            }
            spare_.push_back(std::move(chunk));
        }
    }
    // Those not kept are freed here, outside the lock.
    chunks.clear();
    if (waiting) {
        // Wakes all waiters, since the condition depends on the ticket and a single wakeup could
        // reach one that still may not go on.
        returned_.notify_all();
    }
}

CaptureBuffer::~CaptureBuffer() {
    clear();
}

void CaptureBuffer::append(const char* data, std::size_t size) {
    if (!own_) {
        own_ = new_chunk();
        used_ = 0;
    }
    while (size != 0) {
        if (used_ == OutputBudget::kChunkSize) {
            borrowed_.push_back(budget_.acquire(ticket_));
            used_ = 0;
        }
        char* chunk = borrowed_.empty() ? own_.get() : borrowed_.back().get();
        const std::size_t count = std::min(size, OutputBudget::kChunkSize - used_);
        std::memcpy(chunk + used_, data, count);
        used_ += count;
        data += count;
        size -= count;
    }
}

std::string CaptureBuffer::take() {
    std::string text;
    if (!own_) {
        return text;
    }
    if (borrowed_.empty()) {
        text.assign(own_.get(), used_);
    } else {
        text.reserve(OutputBudget::kChunkSize * borrowed_.size() + used_);
        text.append(own_.get(), OutputBudget::kChunkSize);
        for (std::size_t i = 0; i + 1 < borrowed_.size(); ++i) {
            text.append(borrowed_[i].get(), OutputBudget::kChunkSize);
        }
        // Only the last chunk can be partly filled, so used_ applies to it alone.
        text.append(borrowed_.back().get(), used_);
    }
    clear();
    return text;
}

void CaptureBuffer::clear() {
    if (!borrowed_.empty()) {
        budget_.release(borrowed_, ticket_);
    }
    used_ = 0;
}

}  // namespace harness::detail
