/*
 * Checks the details encoding by a round trip and by malformed texts, and split_failures by starts
 * that fit the message and starts that don't. Each test loops over a table, so a new case is one
 * more row.
 */
#include "execute/result_details.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {
namespace {

TEST(ResultDetails, CrossAsTextAndBack) {
    // The nine-byte value ends in a NUL, so its length is given explicitly; built from the literal
    // alone it would stop at eight. The key "p3:f1;" looks like encoded entries and must come back
    // as plain text.
    const ResultDetails cases[] = {
        {},
        {.failure_starts = {4, 19}, .properties = {}},
        {.failure_starts = {}, .properties = {{"key", "value"}, {"", ""}}},
        // Sizes, not separators, bound each key and value.
        {.failure_starts = {7},
         .properties = {{"p3:f1;", std::string("line\nnul\0", 9)}, {"12:", "x"}}},
        {.failure_starts = {}, .properties = {{"k", "v"}}, .skip_position = "dir/a.cpp:12"},
        {.failure_starts = {}, .properties = {}, .skip_position = "s3:p1:x"},
        {.failure_starts = {4},
         .properties = {},
         .failure_positions = {"a.cpp:3", "", "l1:"},
         .skip_position = {}},
    };
    for (const ResultDetails& details : cases) {
        const ResultDetails back = decode_details(encode_details(details));
        EXPECT_EQ(back.failure_starts, details.failure_starts);
        EXPECT_EQ(back.properties, details.properties);
        EXPECT_EQ(back.skip_position, details.skip_position);
        EXPECT_EQ(back.failure_positions, details.failure_positions);
    }
}

// The texts cover an unknown kind, a missing end character, missing digits and sizes past the end.
// "f1;q" begins with a valid start, so it also shows that what was decoded before the error is
// dropped.
TEST(ResultDetails, AreNoneWhereTheTextIsNotTheirs) {
    for (const std::string_view text :
         {"x", "f12", "f;", "p3:ab", "p1:a9:b", "f1;q", "s9:a", "l4:ab"}) {
        const ResultDetails details = decode_details(text);
        EXPECT_TRUE(details.failure_starts.empty()) << text;
        EXPECT_TRUE(details.properties.empty()) << text;
        EXPECT_TRUE(details.skip_position.empty()) << text;
    }
}

// With starts 4 and 2 on "a\nb\nc", the first cut succeeds and the second goes backwards; the
// whole message must come back, without the piece already cut.
TEST(SplitFailures, CutsAtEachStartAndKeepsAMessageTheStartsDoNotFit) {
    struct Case {
        std::string_view message;
        std::vector<std::size_t> starts;
        std::vector<std::string_view> failures;
    };
    const Case cases[] = {
        {"one", {}, {"one"}},
        {"one\ntwo\nlines\nthree", {4, 14}, {"one", "two\nlines", "three"}},
        {"one\n", {4}, {"one", ""}},
        // Starts that are not after a line end, out of order or past the end.
        {"one\ntwo", {3}, {"one\ntwo"}},
        {"a\nb\nc", {4, 2}, {"a\nb\nc"}},
        {"a\nb", {9}, {"a\nb"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_failures(c.message, c.starts), c.failures) << c.message;
    }
}

}  // namespace
}  // namespace harness::detail
