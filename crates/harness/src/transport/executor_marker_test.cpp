/*
 * Checks the marker's text from both sides: markers survive encoding and decoding unchanged, two
 * spellings are fixed to the letter, and malformed texts decode to nothing.
 */
#include "transport/executor_marker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace harness::detail {
namespace {

// A field added to ExecutorMarker must be compared here too, or the round trip would not notice
// its loss.
bool same(const ExecutorMarker& a, const ExecutorMarker& b) {
    return a.fds.shared == b.fds.shared && a.fds.heap == b.fds.heap && a.fds.wake == b.fds.wake &&
           a.threads == b.threads && a.seed == b.seed && a.board == b.board &&
           a.claimer == b.claimer;
}

// What the reporter writes, the executor reads back whole.
TEST(ExecutorMarker, ReadsBackWhatItWrote) {
    // Holds the edges of the ranges: seed 0 beside no seed, the largest int as a descriptor, and
    // the largest 64-bit seed and 32-bit claimer.
    const ExecutorMarker markers[] = {
        {.fds = {.shared = 3, .heap = 4, .wake = 5}, .threads = 1, .seed = std::nullopt},
        {.fds = {.shared = 0, .heap = 0, .wake = 0}, .threads = 64, .seed = 0},
        {.fds = {.shared = 2147483647, .heap = 10, .wake = 11},
         .threads = 3,
         .seed = 18446744073709551615ULL},
        {.fds = {.shared = 3, .heap = 4, .wake = 5},
         .threads = 1,
         .seed = 7,
         .board = 6,
         .claimer = 4294967295U},
    };
    for (const ExecutorMarker& marker : markers) {
        const std::string text = encode_marker(marker);
        SCOPED_TRACE(text);
        const auto decoded = decode_marker(text);
        // Ends the test here on nullopt, before the next line dereferences it.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(same(*decoded, marker));
    }
    // The round trip would still pass if both functions changed their format together, so the
    // exact text is compared as well.
    EXPECT_EQ(encode_marker({.fds = {.shared = 3, .heap = 4, .wake = 5}, .threads = 2, .seed = {}}),
              "3,4,5,2,-,-,0");
    EXPECT_EQ(encode_marker({.fds = {.shared = 3, .heap = 4, .wake = 5},
                             .threads = 1,
                             .seed = {},
                             .board = 6,
                             .claimer = 2}),
              "3,4,5,1,-,6,2");
}

// A value of the variable that this harness did not write names no channel:
// the process must not take descriptors it was handed by chance for one.
TEST(ExecutorMarker, RefusesWhatItDidNotWrite) {
    // Covers too few fields, no threads, empty fields, a sign, a space, numbers one past their
    // limit (2147483648 for an int), a board without a claimer and the reverse, and a trailing
    // comma that makes an eighth field.
    for (const char* text :
         {"", "1", "3,4,5,2", "3,4,5,2,-", "3,4,5,2,-,6", "3,4,5,0,-,-,0", "3,4,5,2,,-,0",
          "3,4,5,2,x,-,0", "-3,4,5,2,-,-,0", "3, 4,5,2,-,-,0", "3,4,2147483648,2,-,-,0",
          "3,4,5,2,18446744073709551616,-,0", "3,4,5,,-,-,0", "3,4,5,1,-,6,0", "3,4,5,1,-,-,2",
          "3,4,5,1,-,2147483648,2", "3,4,5,1,-,6,4294967296", "3,4,5,1,-,-,0,"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode_marker(text).has_value());
    }
}

}  // namespace
}  // namespace harness::detail
