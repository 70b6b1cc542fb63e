#pragma once

// What each of the 10,000 generated tests does, in both harnesses: build a
// 25-character text from literals (too long for the small-string buffer, so
// it allocates), put it and an equal text into two optional texts, and
// compare them with the harness's equality check.

#include <cstddef>
#include <optional>
#include <string>

namespace bench {

inline constexpr std::size_t kScaleTests = 10'000;

struct ScaleTestValues {
    std::optional<std::string> actual;
    std::optional<std::string> expected;
};

inline ScaleTestValues scale_test_values() {
    std::string text("twelve chars");
    text += " and thirteen";
    return {.actual = std::move(text), .expected = std::string("twelve chars and thirteen")};
}

}  // namespace bench
