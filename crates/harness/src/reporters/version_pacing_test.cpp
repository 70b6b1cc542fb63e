#include "reporters/version_pacing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace harness::detail {
namespace {

using Clock = VersionPacing::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Paced {
    std::size_t written = 0;     // by every version, the last one included
    std::size_t final_size = 0;  // of the last version
    Clock::duration stalest{};   // the longest a result waited for a version
    std::size_t versions = 0;
};

// A run of `results` results `apart`, each adding `bytes`, written the moment
// a version is due (and written at once), and once more at the end.
Paced pace(std::size_t results, Clock::duration apart, std::size_t bytes) {
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    VersionPacing pacing(start);
    Paced paced;
    std::size_t size = 0;
    // The oldest result not written yet, or max() when there is none.
    Clock::time_point oldest = Clock::time_point::max();
    Clock::time_point now = start;
    const auto write = [&](Clock::time_point at) {
        pacing.wrote(size, at);
        paced.stalest = std::max(paced.stalest, at - std::min(oldest, at));
        oldest = Clock::time_point::max();
        ++paced.versions;
    };
    for (std::size_t i = 1; i <= results; ++i) {
        const Clock::time_point next = start + apart * static_cast<long>(i);
        // The writer wakes when a version falls due between two results.
        if (const auto due = pacing.due(); due <= next) {
            write(std::max(due, now));
        }
        now = next;
        pacing.grew(bytes);
        size += bytes;
        oldest = std::min(oldest, now);
        if (pacing.due() <= now) {
            write(now);
        }
    }
    write(now);
    paced.written = pacing.bytes_written();
    paced.final_size = size;
    return paced;
}

TEST(VersionPacing, WritesAFewTimesTheFinalSize) {
    // 20,000 tests of 1 ms, of about a hundred bytes each in the document.
    const Paced quick = pace(20'000, milliseconds(1), 110);
    EXPECT_LE(quick.written, 6 * quick.final_size) << quick.versions << " versions";
    EXPECT_LE(quick.stalest, seconds(5));
    // The same on many threads: ten times as fast.
    const Paced parallel = pace(20'000, std::chrono::microseconds(100), 110);
    EXPECT_LE(parallel.written, 4 * parallel.final_size) << parallel.versions << " versions";
}

TEST(VersionPacing, ASlowRunShowsEachResultWithinSeconds) {
    const Paced slow = pace(20, seconds(2), 100);
    EXPECT_LE(slow.stalest, seconds(7));
    EXPECT_LE(slow.written, 8 * slow.final_size);
}

TEST(VersionPacing, ALongRunRewritesAboutOnceAMinute) {
    // An hour of tests of 100 ms: besides the growth, one document a minute.
    const Paced hour = pace(36'000, milliseconds(100), 100);
    EXPECT_LE(hour.written, (8 + 60) * hour.final_size);
    EXPECT_LE(hour.stalest, seconds(60));
}

TEST(VersionPacing, NothingIsDueWithoutNewResults) {
    VersionPacing pacing(Clock::now());
    EXPECT_EQ(pacing.due(), Clock::time_point::max());
    pacing.grew(100);
    EXPECT_EQ(pacing.due(), Clock::time_point::min());
    pacing.wrote(100, Clock::now());
    EXPECT_EQ(pacing.due(), Clock::time_point::max());
    EXPECT_FALSE(pacing.unwritten());
}

}  // namespace
}  // namespace harness::detail
