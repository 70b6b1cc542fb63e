#include "capture_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace harness::detail {
namespace {

constexpr std::size_t kChunk = OutputBudget::kChunkSize;

TEST(CaptureBuffer, GivesBackWhatWasAppendedAcrossChunks) {
    OutputBudget budget(8 * kChunk);
    CaptureBuffer buffer(budget);
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5}) {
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

// The earliest started test holding chunks never waits, even far past the
// limit, so a run always moves on.
TEST(OutputBudget, NeverHoldsUpTheEarliestTest) {
    OutputBudget budget(kChunk);
    CaptureBuffer earliest(budget);
    earliest.begin(0);
    const std::string text(5 * kChunk, 'x');
    earliest.append(text.data(), text.size());
    EXPECT_EQ(earliest.take().size(), text.size());
}

// A later test past the limit waits, and goes on once the earliest has
// given its chunks back.
TEST(OutputBudget, LetsALaterTestOnOnceChunksComeBack) {
    OutputBudget budget(kChunk);
    CaptureBuffer earliest(budget);
    earliest.begin(0);
    const std::string text(3 * kChunk, 'x');
    earliest.append(text.data(), text.size());
    std::string later_text;
    std::thread later([&] {
        CaptureBuffer buffer(budget);
        buffer.begin(1);
        buffer.append(text.data(), text.size());
        later_text = buffer.take();
    });
    earliest.clear();
    later.join();
    EXPECT_EQ(later_text, text);
}

}  // namespace
}  // namespace harness::detail
