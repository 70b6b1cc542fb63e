/*
 * Checks when two values of a field count as a conflict and what the resulting note holds. One
 * table of value pairs drives both the list form and the single-note form, so the two cannot drift
 * apart unnoticed; a second table varies the field name with fixed, differing values. The message
 * texts are spelled out in full, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <service/sync/conflict_notes.hpp>

namespace service::sync {
namespace {

using namespace std::string_view_literals;

struct DetectCase {
    std::string_view name;
    std::optional<std::string_view> incoming;
    std::optional<std::string_view> existing;
    bool conflict;
};

// The sv suffix matters in the last row: it keeps all three bytes of "a\0b", while a view made
// from a plain literal would stop at the NUL and make both sides an equal "a".
constexpr DetectCase kDetectCases[] = {
    {"both absent", std::nullopt, std::nullopt, false},
    {"only incoming", "octo"sv, std::nullopt, false},
    {"only existing", std::nullopt, "octo"sv, false},
    {"only incoming, empty", ""sv, std::nullopt, false},
    {"only existing, empty", std::nullopt, ""sv, false},
    {"byte-identical", "octo"sv, "octo"sv, false},
    {"both empty", ""sv, ""sv, false},
    {"letter case differs", "Octo"sv, "octo"sv, true},
    {"incoming empty", ""sv, "octo"sv, true},
    {"existing empty", "octo"sv, ""sv, true},
    {"trailing space", "octo "sv, "octo"sv, true},
    {"differs after NUL", "a\0b"sv, "a\0c"sv, true},
};

TEST(DetectFieldConflict, ReportsOnlyTwoPresentDifferingValues) {
    for (const DetectCase& c : kDetectCases) {
        SCOPED_TRACE(c.name);
        const std::vector<ConflictNote> notes =
            detect_field_conflict("octocat", c.incoming, c.existing, "discord_username");
        if (!c.conflict) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        // The assertion leaves the test on a wrong size, because front() on an empty list is
        // undefined.
        ASSERT_EQ(notes.size(), 1u);
        const ConflictNote& note = notes.front();
        EXPECT_EQ(note.recipient_id, "octocat");
        EXPECT_EQ(note.field, "discord_username");
        EXPECT_EQ(note.incoming_value, c.incoming);
        EXPECT_EQ(note.existing_value, c.existing);
        EXPECT_EQ(note.message, "field discord_username differs between providers");
        // 6 bytes of prefix, 16 of field name and 26 of suffix.
        EXPECT_EQ(note.message.size(), 48u);
    }
}

// The list form and the single-note form are one rule.
TEST(FieldConflict, GivesTheNoteOfTheListForm) {
    for (const DetectCase& c : kDetectCases) {
        SCOPED_TRACE(c.name);
        const std::optional<ConflictNote> note =
            field_conflict("octocat", c.incoming, c.existing, "discord_username");
        const std::vector<ConflictNote> notes =
            detect_field_conflict("octocat", c.incoming, c.existing, "discord_username");
        ASSERT_EQ(note.has_value(), c.conflict);
        if (note.has_value()) {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(*note, notes.front());
        }
    }
}

TEST(DetectFieldConflict, AllocatesTheOneNoteListExactly) {
    const std::vector<ConflictNote> notes =
        detect_field_conflict("octocat", "upstream"sv, "override"sv, "discord_username");
    ASSERT_EQ(notes.size(), 1u);
    // reserve(1) promises only a capacity of at least one, so this relies on the library
    // allocating just what was asked and on the list being returned without a copy that could
    // change it.
    EXPECT_EQ(notes.capacity(), 1u);
}

struct FieldNameCase {
    std::string_view field;
    std::string_view message;
};

// The name goes in without trimming, quoting or escaping: an empty one leaves two spaces in a row.
// Only the row with a NUL needs sv, on both texts, to keep the bytes after it.
constexpr FieldNameCase kFieldNameCases[] = {
    {"", "field  differs between providers"},
    {"discord_username", "field discord_username differs between providers"},
    {" spaced name ", "field  spaced name  differs between providers"},
    {"n\xc3\xa4me", "field n\xc3\xa4me differs between providers"},
    {"a\0b"sv, "field a\0b differs between providers"sv},
};

TEST(DetectFieldConflict, CopiesTheFieldNameUnchanged) {
    for (const FieldNameCase& c : kFieldNameCases) {
        SCOPED_TRACE(c.field);
        const std::vector<ConflictNote> notes = detect_field_conflict("r", "a"sv, "b"sv, c.field);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes.front().field, c.field);
        EXPECT_EQ(notes.front().message, c.message);
        // The fixed parts take 6 + 26 = 32 bytes and the name is counted in bytes, not characters:
        // "n\xc3\xa4me" has 5, which gives 37.
        EXPECT_EQ(notes.front().message.size(), 32u + c.field.size());
    }
}

}  // namespace
}  // namespace service::sync
