#include "capture/capture_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness::detail {
namespace {

TEST(CaptureBuffer, GivesBackWhatWasAppendedAcrossChunks) {
    HeapChunks chunks;
    CaptureBuffer buffer(chunks);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkPayload - 1, kChunkPayload,
                                   kChunkPayload + 1, 3 * kChunkPayload + 5}) {
        SCOPED_TRACE(size);
        buffer.begin(size);
        std::string expected;
        // Pieces of uneven sizes, so they straddle the chunks' ends.
        for (std::size_t i = 0; expected.size() < size; ++i) {
            const std::string piece(std::min(size - expected.size(), 1 + i % 700),
                                    static_cast<char>('a' + i % 26));
            buffer.append(piece.data(), piece.size());
            expected += piece;
        }
        EXPECT_EQ(buffer.take(), expected);
        EXPECT_EQ(buffer.take(), "");
    }
}

// A source with a fixed number of chunks, which says where each test's
// output begins.
class FewChunks final : public ChunkSource {
public:
    explicit FewChunks(std::size_t count) : left_(count) {}

    ChunkHeader* acquire() override { return left_ == 0 ? nullptr : (--left_, heap_.acquire()); }
    void release(ChunkHeader* chunk) override {
        ++left_;
        heap_.release(chunk);
    }
    void publish_first(std::size_t ticket, ChunkHeader* first) override {
        firsts_.resize(std::max(firsts_.size(), ticket + 1));
        firsts_[ticket] = first;
    }
    [[nodiscard]] const ChunkHeader* first(std::size_t ticket) const { return firsts_.at(ticket); }

private:
    HeapChunks heap_;
    std::size_t left_;
    std::vector<const ChunkHeader*> firsts_;
};

// What a test wrote so far is readable from where its output begins, as
// the reporter reads it after the writer died; a writer never waits for a
// chunk, and output that found none is said to be lost, never dropped
// silently.
TEST(CaptureBuffer, PublishesWhatWasWrittenAndNeverWaits) {
    FewChunks chunks(2);
    CaptureBuffer buffer(chunks);
    buffer.begin(3);
    const std::string text(kChunkPayload + 10, 'x');
    buffer.append(text.data(), text.size());
    const auto everything = [](std::uint64_t) { return true; };
    EXPECT_EQ(read_chunks(0, reinterpret_cast<std::uintptr_t>(chunks.first(3)), everything), text);

    buffer.append(text.data(), text.size());  // past the two chunks
    const std::string taken = buffer.take();
    EXPECT_EQ(taken.substr(0, 2 * kChunkPayload), std::string(2 * kChunkPayload, 'x'));
    EXPECT_TRUE(taken.ends_with("[output lost: no memory left to capture it]\n")) << taken.size();

    buffer.begin(4);
    buffer.append("next", 4);
    EXPECT_EQ(buffer.take(), "next");
}

}  // namespace
}  // namespace harness::detail
