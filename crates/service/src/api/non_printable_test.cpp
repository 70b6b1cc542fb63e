/*
 * Checks what the ApiError debug form escapes, and the table of ranges behind it, against a
 * UnicodeData.txt found on the machine. The data file becomes one category per code point, the
 * category gives the text a character must have between the quotes, and the first test compares
 * that text with what debug_form writes. The other two tests need no data file: one checks the
 * order and spacing of the ranges, the other asks about the code points at their edges. The edge
 * test can only hold if the spacing does.
 */
#include "non_printable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <service/api/api_error.hpp>

namespace service::api::detail {
namespace {

// The last code point of Unicode. A table indexed by code point therefore needs kLargest + 1 =
// 0x110000 entries.
constexpr char32_t kLargest = 0x10FFFF;

// Where Debian's unicode-data package puts the file; SERVICE_UNICODE_DATA
// names another.
constexpr const char* kDefaultDataPath = "/usr/share/unicode/UnicodeData.txt";
constexpr const char* kDataPathVariable = "SERVICE_UNICODE_DATA";

using Category = std::array<char, 2>;

// Zs is not listed, so a no-break space (U+00A0) is expected to show as itself, while the line
// separator U+2028 (Zl) is expected escaped.
constexpr std::array<std::string_view, 7> kNonPrintableCategories = {"Cc", "Cf", "Zl", "Zp",
                                                                     "Co", "Cs", "Cn"};

bool is_non_printable_category(Category category) {
    // The size is passed because a Category is two bare characters with no NUL after them.
    return std::ranges::find(kNonPrintableCategories,
                             std::string_view(category.data(), category.size())) !=
           kNonPrintableCategories.end();
}

// The fields are views into the caller's line and last only until that line changes. Empty fields
// are kept: "a;;b" gives "a", "" and "b", so n separators make n + 1 fields.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t end = line.find(separator);
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(end + 1);
    }
}

// The general category of every code point as UnicodeData.txt gives it: one
// line per code point, except that a "<Name, First>" line and the
// "<Name, Last>" line after it stand for every code point between them, and
// code points the file leaves out are unassigned (Cn). Read independently of
// the generator, in another language, so the two cannot share a mistake.
std::expected<std::vector<Category>, std::string> read_categories(std::istream& data) {
    // The index is the code point. Starting from Cn means that a code point no line mentions keeps
    // the right category without further work.
    std::vector<Category> categories(kLargest + 1, Category{'C', 'n'});
    std::string line;
    std::size_t number = 0;
    // Signed and wider than a code point, so that -1 can stand before code point 0 and the first
    // line may be 0000.
    std::int64_t previous = -1;
    // The open First> line's code point (-1 when none is open) and category.
    std::int64_t range_first = -1;
    Category range_category{};
    while (std::getline(data, line)) {
        ++number;
        const auto error = [&](std::string_view what) {
            return std::unexpected("line " + std::to_string(number) + ": " + std::string(what));
        };
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = split(line, ';');
        std::uint32_t code_point = 0;
        // Checked before any field is used: the size of 2 is what makes reading fields[2][0] and
        // fields[2][1] below valid.
        if (fields.size() != 15 || fields[2].size() != 2) {
            return error("not a UnicodeData.txt line");
        }
        const std::string_view hex = fields[0];
        // A field with no hex digits, or with a value over 32 bits, fails in from_chars. Code
        // points must strictly rise, so a repeated line is refused as well.
        if (std::from_chars(hex.data(), hex.data() + hex.size(), code_point, 16).ec !=
                std::errc{} ||
            code_point > kLargest || code_point <= previous) {
            return error("code point out of order or out of range");
        }
        previous = code_point;
        const Category category{fields[2][0], fields[2][1]};
        const std::string_view name = fields[1];
        // The line is only remembered here; its own entry is written together with the rest once
        // the Last> line comes. For Hangul syllables that is AC00 to D7A3 in one fill.
        if (name.ends_with(", First>")) {
            range_first = code_point;
            range_category = category;
            continue;
        }
        if (name.ends_with(", Last>")) {
            if (range_first < 0 || category != range_category) {
                return error("a Last> line without its First> line");
            }
            // The rising order puts code_point above range_first, so the fill never runs
            // backwards. The + 1 takes in the last code point, as the end of a fill is exclusive.
            std::fill(categories.begin() + range_first, categories.begin() + code_point + 1,
                      category);
            range_first = -1;
            continue;
        }
        // An ordinary line inside an open pair would leave it unclear which code points the pair
        // covers.
        if (range_first >= 0) {
            return error("a First> line without a Last> line");
        }
        categories[code_point] = category;
    }
    // Without this, input that is empty or holds blank lines only would come back as a table of
    // nothing but Cn, and the test would then expect nearly every character escaped.
    if (previous < 0) {
        return std::unexpected(std::string("no code points"));
    }
    return categories;
}

// Encodes by hand: the lead byte marks the length and each later byte carries six bits. U+20AC
// gives E2 82 AC. Surrogates are not refused here, so callers have to leave them out.
std::string utf8(char32_t code_point) {
    const auto unit = [](char32_t bits) { return static_cast<char>(bits); };
    std::string out;
    if (code_point < 0x80) {
        out += unit(code_point);
    } else if (code_point < 0x800) {
        out += unit(0xC0 | (code_point >> 6U));
        out += unit(0x80 | (code_point & 0x3FU));
    } else if (code_point < 0x10000) {
        out += unit(0xE0 | (code_point >> 12U));
        out += unit(0x80 | ((code_point >> 6U) & 0x3FU));
        out += unit(0x80 | (code_point & 0x3FU));
    } else {
        out += unit(0xF0 | (code_point >> 18U));
        out += unit(0x80 | ((code_point >> 12U) & 0x3FU));
        out += unit(0x80 | ((code_point >> 6U) & 0x3FU));
        out += unit(0x80 | (code_point & 0x3FU));
    }
    return out;
}

std::string lower_hex(char32_t code_point) {
    // Eight digits hold any 32-bit value, so to_chars cannot run out of room. No zeros are put in
    // front: 0x1F gives "1f".
    std::array<char, 8> digits{};
    const auto end =
        std::to_chars(digits.begin(), digits.end(), static_cast<std::uint32_t>(code_point), 16).ptr;
    return {digits.begin(), end};
}

// What the debug form must hold between its quotes for the one character.
std::string expected_escape(char32_t code_point, bool non_printable) {
    switch (code_point) {
        case U'\t':
            return "\\t";
        case U'\r':
            return "\\r";
        case U'\n':
            return "\\n";
        case U'\0':
            return "\\0";
        case U'"':
            return "\\\"";
        case U'\\':
            return "\\\\";
        default:
            return non_printable ? "\\u{" + lower_hex(code_point) + "}" : utf8(code_point);
    }
}

TEST(DebugFormAgainstUnicodeData, EscapesExactlyTheNonPrintableCategories) {
    const char* const chosen = std::getenv(kDataPathVariable);
    // A path from the environment replaces the default outright. If that file cannot be opened,
    // the test is skipped; the default is not tried.
    std::ifstream data(chosen != nullptr ? chosen : kDefaultDataPath);
    if (!data) {
        GTEST_SKIP() << "no UnicodeData.txt to check against: install the package unicode-data "
                        "or name the file in "
                     << kDataPathVariable;
    }
    const auto categories = read_categories(data);
    // A failed ASSERT leaves the test, so the lambdas below can dereference categories.
    ASSERT_TRUE(categories.has_value()) << categories.error();

    const auto expected_for = [&](char32_t code_point) {
        return expected_escape(code_point, is_non_printable_category((*categories)[code_point]));
    };
    // Strips the 10 characters in front of the message and the 2 behind it: for "a" the form is 13
    // long, and substr(10, 13 - 12) leaves the one character.
    const auto form_of = [](const std::string& message) {
        const std::string form = debug_form(ApiError::not_found(message));
        return form.substr(std::string_view("NotFound(\"").size(),
                           form.size() - std::string_view("NotFound(\"\")").size());
    };
    // A block of code points goes through one debug form; only a block that
    // differs is looked at code point by code point, to name the ones at
    // fault.
    constexpr char32_t kBlock = 0x100;
    std::size_t mismatches = 0;
    std::string first_mismatches;
    // 0x110000 is a multiple of the block size, so the last block ends exactly at kLargest and no
    // index leaves the table. Blocks of surrogates compare two empty texts.
    for (char32_t block = 0; block <= kLargest; block += kBlock) {
        std::string message;
        std::string expected;
        for (char32_t code_point = block; code_point < block + kBlock; ++code_point) {
            if (code_point < 0xD800 || code_point > 0xDFFF) {  // surrogates have no encoding
                message += utf8(code_point);
                expected += expected_for(code_point);
            }
        }
        if (form_of(message) == expected) {
            continue;
        }
        for (char32_t code_point = block; code_point < block + kBlock; ++code_point) {
            // The count goes up last, only for a real mismatch, so every one found here is counted
            // but just the first 20 are named.
            if ((code_point < 0xD800 || code_point > 0xDFFF) &&
                form_of(utf8(code_point)) != expected_for(code_point) && ++mismatches <= 20) {
                const Category category = (*categories)[code_point];
                first_mismatches += " U+" + lower_hex(code_point) + " (" +
                                    std::string(category.data(), category.size()) + ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "the table was generated from Unicode "
                              << non_printable_unicode_version()
                              << " (tools/generate_non_printable.py); first mismatches:"
                              << first_mismatches;
}

// The lookup relies on this shape.
TEST(NonPrintableRanges, AscendWithoutOverlapOrContact) {
    const std::span<const CodePointRange> ranges = non_printable_ranges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_LE(ranges.back().last, kLargest);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(ranges[i].first, ranges[i].last);
        if (i > 0) {
            // The + 1 demands a gap of at least one code point: after a range ending at 0x1F the
            // next may start at 0x21, but not at 0x20.
            EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);
        }
    }
}

// Each range's edges and the code points just outside them, which is where a
// search over ranges goes wrong.
TEST(IsNonPrintable, HoldsExactlyTheRangesEdgeToEdge) {
    for (const CodePointRange& range : non_printable_ranges()) {
        SCOPED_TRACE(lower_hex(range.first));
        EXPECT_TRUE(is_non_printable(range.first));
        EXPECT_TRUE(is_non_printable(range.last));
        // Code point 0 has nothing before it; the subtraction would wrap round to 0xFFFFFFFF.
        if (range.first > 0) {
            EXPECT_FALSE(is_non_printable(range.first - 1));
        }
        // The value after kLargest is no code point and counts as non-printable, so the check
        // would fail there.
        if (range.last < kLargest) {
            EXPECT_FALSE(is_non_printable(range.last + 1));
        }
    }
    // Values beyond Unicode lie in no range, yet must be reported as non-printable.
    EXPECT_TRUE(is_non_printable(kLargest + 1));
    EXPECT_TRUE(is_non_printable(0xFFFFFFFF));
}

}  // namespace
}  // namespace service::api::detail
