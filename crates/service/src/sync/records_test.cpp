/*
 * Checks how optional texts compare and are viewed, and that default records start empty. One
 * table drives the comparison in both argument orders; the view tests look at presence, length and
 * address.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <service/sync/records.hpp>

namespace service::sync {
namespace {

using namespace std::string_view_literals;

struct SameTextCase {
    std::string_view name;
    std::optional<std::string_view> lhs;
    std::optional<std::string_view> rhs;
    bool equal;
};

// Absent and empty are different values, and bytes are compared without Unicode normalization: the
// composed é is two bytes, the decomposed one three.
constexpr SameTextCase kSameTextCases[] = {
    {"both absent", std::nullopt, std::nullopt, true},
    {"empty against absent", ""sv, std::nullopt, false},
    {"text against absent", "octo"sv, std::nullopt, false},
    {"both empty", ""sv, ""sv, true},
    {"same bytes", "octo"sv, "octo"sv, true},
    {"letter case differs", "Octo"sv, "octo"sv, false},
    {"trailing space", "octo "sv, "octo"sv, false},
    {"prefix", "oct"sv, "octo"sv, false},
    {"same bytes with NUL", "a\0b"sv, "a\0b"sv, true},
    {"differs after NUL", "a\0b"sv, "a\0c"sv, false},
    {"NUL against shorter", "a\0"sv, "a"sv, false},
    {"composed against decomposed", "\xc3\xa9"sv, "e\xcc\x81"sv, false},
};

TEST(SameText, FollowsTheOptionalTextRules) {
    for (const SameTextCase& c : kSameTextCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_text(c.lhs, c.rhs), c.equal);
        // The swapped call catches a rule that looks at only one side's presence.
        EXPECT_EQ(same_text(c.rhs, c.lhs), c.equal);
    }
}

TEST(SameText, AcceptsOwnedOptionalTexts) {
    // Owned strings convert to optional views at the call, and absence must survive that
    // conversion.
    const std::optional<std::string> owned = "octo";
    const std::optional<std::string> empty = "";
    const std::optional<std::string> absent;
    EXPECT_TRUE(same_text(owned, "octo"sv));
    EXPECT_FALSE(same_text(empty, absent));
    EXPECT_TRUE(same_text(absent, std::nullopt));
}

TEST(AsView, KeepsPresenceAndViewsInPlace) {
    const std::optional<std::string> absent;
    EXPECT_FALSE(as_view(absent).has_value());

    const std::optional<std::string> empty = "";
    ASSERT_TRUE(as_view(empty).has_value());
    EXPECT_TRUE(as_view(empty)->empty());

    // The explicit length keeps all three bytes; the literal alone would stop at the NUL and give
    // "a".
    const std::optional<std::string> text = std::string("a\0b", 3);
    const std::optional<std::string_view> view = as_view(text);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->size(), 3u);
    // Equal addresses show that the view borrows the string's bytes instead of copying them.
    EXPECT_EQ(view->data(), text->data());
}

TEST(RecordDefaults, DiscrepancyAndOverridesStartEmpty) {
    const Discrepancy discrepancy;
    EXPECT_FALSE(discrepancy.detected);
    EXPECT_FALSE(discrepancy.warning.has_value());

    const ManualOverrides overrides;
    EXPECT_FALSE(overrides.discord_username.has_value());
}

}  // namespace
}  // namespace service::sync
