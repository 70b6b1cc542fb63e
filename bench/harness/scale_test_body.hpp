#pragma once

// What each of the generated trivial tests does, in both harnesses: sleep
// and compute if asked to (scale_test_wait, scale_test_work), then build a 25-character text from
// literals (too long for the small-string buffer, so it allocates), put it and an equal text into
// two optional texts, and compare them with the harness's equality check.

#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace bench {

// How many tests the programs generate: SCALE_TESTS, else 10,000.
inline std::size_t scale_tests() {
    const char* value = std::getenv("SCALE_TESTS");
    return value == nullptr ? 10'000 : std::strtoul(value, nullptr, 10);
}

// The name of test `i`, zero-padded so that name order is generation order.
inline std::string scale_test_name(const char* prefix, std::size_t i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%06zu", prefix, i);
    return name;
}

struct ScaleTestValues {
    std::optional<std::string> actual;
    std::optional<std::string> expected;
};

// SCALE_SLEEP_US: how long each test first sleeps, in microseconds (default
// none): tests that wait rather than compute.
inline void scale_test_wait() {
    static const unsigned long micros = [] {
        const char* value = std::getenv("SCALE_SLEEP_US");
        return value == nullptr ? 0UL : std::strtoul(value, nullptr, 10);
    }();
    if (micros != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
}

// SCALE_WORK_US: how long each test then computes, in microseconds of its
// thread's processor time (default none): tests that keep a processor busy.
inline void scale_test_work() {
    static const unsigned long micros = [] {
        const char* value = std::getenv("SCALE_WORK_US");
        return value == nullptr ? 0UL : std::strtoul(value, nullptr, 10);
    }();
    if (micros == 0) {
        return;
    }
    const auto spent = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1'000'000L + now.tv_nsec / 1'000;
    };
    const long until = spent() + static_cast<long>(micros);
    volatile unsigned long sink = 0;
    while (spent() < until) {
        for (unsigned i = 0; i < 64; ++i) {
            sink = sink + i;
        }
    }
}

inline ScaleTestValues scale_test_values() {
    std::string text("twelve chars");
    text += " and thirteen";
    return {.actual = std::move(text), .expected = std::string("twelve chars and thirteen")};
}

}  // namespace bench
