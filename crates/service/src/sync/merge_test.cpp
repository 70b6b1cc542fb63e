/*
 * Runs merge_recipient on whole inputs and checks the merged record together with its conflict
 * notes. Most tests start from a shared ready-made input, change the few fields they are about,
 * and move it into the merge, so an input is built anew for each call. Together they pin down
 * which source each field comes from, how a manual override wins over the upstream name, and what
 * a previous record passes on: its overrides and version, and its shown name for comparison only.
 * The last test looks at buffer addresses to show that kept texts are moved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/sync/merge.hpp>

#include "testing/merge_inputs.hpp"

namespace service::sync {
namespace {

using namespace std::string_view_literals;

// These texts are written out here instead of taken from the merge's own constants, so that a
// change of wording there fails a test.
constexpr std::string_view kWarning = "Recipient data differs across providers or is incomplete";
constexpr std::string_view kBuilderMessage = "field discord_username differs between providers";
constexpr std::string_view kOverrideMessage = "manual override preserved";

using test_inputs::first_merge_input;
using test_inputs::missing_customer_input;
using test_inputs::override_input;
using test_inputs::owned;
using test_inputs::previous_record;

// The recipient and field are fixed, so callers need an input whose upstream recipient is
// "octocat". An expected nullopt matches only an absent value, not an empty text. The checks are
// non-fatal, so one wrong note reports all its differences at once.
void expect_note(const ConflictNote& note, std::optional<std::string_view> incoming,
                 std::optional<std::string_view> existing, std::string_view message) {
    EXPECT_EQ(note.recipient_id, "octocat");
    EXPECT_EQ(note.field, "discord_username");
    EXPECT_EQ(note.incoming_value, incoming);
    EXPECT_EQ(note.existing_value, existing);
    EXPECT_EQ(note.message, message);
}

TEST(MergeRecipient, FirstMergeTakesEachFieldFromItsSource) {
    const MergeResult result = merge_recipient(first_merge_input());
    const MergedRecipient& merged = result.recipient;
    EXPECT_EQ(merged.recipient_id, "octocat");
    EXPECT_EQ(merged.github_id, "gh-1");
    EXPECT_EQ(merged.shopify_customer_id, "shop-1");
    EXPECT_EQ(merged.shopify_order_id, "o1");
    EXPECT_EQ(merged.discord_username, "octo");
    EXPECT_EQ(merged.discord_user_id, "1");
    EXPECT_TRUE(merged.missing_fields.empty());
    EXPECT_EQ(merged.discrepancy, Discrepancy{});
    EXPECT_EQ(merged.overrides, ManualOverrides{});
    // Without a previous record the merge starts from version 0.
    EXPECT_EQ(merged.version, 0);
    EXPECT_TRUE(result.conflict_notes.empty());
}

// The missing list alone raises the flag here. Notes come only from the Discord name, so a record
// can be flagged and still have an empty note list.
TEST(MergeRecipient, MissingCustomerIsFlaggedWithoutNotes) {
    const MergeResult result = merge_recipient(missing_customer_input());
    const MergedRecipient& merged = result.recipient;
    EXPECT_FALSE(merged.shopify_customer_id.has_value());
    EXPECT_FALSE(merged.shopify_order_id.has_value());
    EXPECT_EQ(merged.missing_fields, std::vector<std::string>{"shopify_customer_id"});
    EXPECT_TRUE(merged.discrepancy.detected);
    EXPECT_EQ(merged.discrepancy.warning, kWarning);
    EXPECT_TRUE(result.conflict_notes.empty());
}

TEST(MergeRecipient, FirstMergeFlagsExactlyANonEmptyMissingList) {
    // What counts is whether the list has entries, not what they say: {""} holds one empty name
    // and still flags the record.
    const std::vector<std::string> cases[] = {{}, {"shopify_customer_id"}, {""}, {"stale", "x"}};
    for (const std::vector<std::string>& missing : cases) {
        SCOPED_TRACE(::testing::PrintToString(missing));
        // The merge consumes its input, so each case needs a fresh one.
        MergeInput input = first_merge_input();
        input.shopify_customer.missing_fields = missing;
        const MergeResult result = merge_recipient(std::move(input));
        EXPECT_EQ(result.recipient.missing_fields, missing);
        EXPECT_EQ(result.recipient.discrepancy.detected, !missing.empty());
        EXPECT_EQ(result.recipient.discrepancy.warning,
                  missing.empty() ? std::nullopt : std::optional(kWarning));
        EXPECT_TRUE(result.conflict_notes.empty());
    }
}

// The previous record shows "override" and upstream says "upstream", which gives a conflict; the
// override then wins and differs from upstream too, which gives the second note. Both notes carry
// the same two values here, so only the message and the position tell them apart.
TEST(MergeRecipient, PreservedOverrideIsNotedAfterTheConflict) {
    const MergeResult result = merge_recipient(override_input());
    const MergedRecipient& merged = result.recipient;
    EXPECT_EQ(merged.discord_username, "override");
    EXPECT_EQ(merged.overrides.discord_username, "override");
    EXPECT_EQ(merged.github_id, "gh-1");
    EXPECT_EQ(merged.version, 7);
    EXPECT_TRUE(merged.discrepancy.detected);
    EXPECT_EQ(merged.discrepancy.warning, kWarning);
    ASSERT_EQ(result.conflict_notes.size(), 2u);
    expect_note(result.conflict_notes[0], "upstream", "override", kBuilderMessage);
    expect_note(result.conflict_notes[1], "upstream", "override", kOverrideMessage);
}

// The previous name and the override are separate inputs because the two notes compare different
// things: the conflict sets upstream against the name shown last time, the override note sets it
// against the name that wins now.
struct OverrideCase {
    std::string_view name;
    std::optional<std::string_view> previous_name;
    std::optional<std::string_view> override_name;
    std::optional<std::string_view> upstream_name;
    std::optional<std::string_view> merged_name;
    bool conflict_note;  // previous name and upstream name both present and different
    bool override_note;  // merged name differs from the upstream one
};

// In the second row the previous name "up" equals upstream, so there is no conflict, but the
// merged "ov" differs from "up": one note and no discrepancy. An absent upstream name never
// conflicts, yet it does differ from an override, so the fourth row still gets its override note.
// Without an override an absent upstream name clears the old one, as "old" becoming nullopt shows.
// An empty override is present and therefore wins over "up".
constexpr OverrideCase kOverrideCases[] = {
    {"override equals upstream", "x"sv, "x"sv, "x"sv, "x"sv, false, false},
    {"override differs, previous equals upstream", "up"sv, "ov"sv, "up"sv, "ov"sv, false, true},
    {"previous shows upstream, not its override", "shown"sv, "ov"sv, "shown"sv, "ov"sv, false,
     true},
    {"override kept while upstream absent", "ov"sv, "ov"sv, std::nullopt, "ov"sv, false, true},
    {"no override, upstream absent", "old"sv, std::nullopt, std::nullopt, std::nullopt, false,
     false},
    {"previous name absent", std::nullopt, std::nullopt, "up"sv, "up"sv, false, false},
    {"previous name absent, override present", std::nullopt, "ov"sv, "up"sv, "ov"sv, false, true},
    {"no override, upstream renamed", "old"sv, std::nullopt, "new"sv, "new"sv, true, false},
    {"no override, upstream unchanged", "same"sv, std::nullopt, "same"sv, "same"sv, false, false},
    {"override and previous differ from upstream", "ov"sv, "ov"sv, "up"sv, "ov"sv, true, true},
    {"empty override wins", ""sv, ""sv, "up"sv, ""sv, true, true},
    {"override against empty upstream", "ov"sv, "ov"sv, ""sv, "ov"sv, true, true},
    {"override differs only in case", "Octo"sv, "Octo"sv, "octo"sv, "Octo"sv, true, true},
};

TEST(MergeRecipient, OverrideRules) {
    for (const OverrideCase& c : kOverrideCases) {
        SCOPED_TRACE(c.name);
        MergeInput input = first_merge_input();
        input.upstream.discord_username = owned(c.upstream_name);
        // A previous record is set in every case, so the "previous name absent" rows cover a
        // record without a name, which is not the same as a first merge.
        input.previous = previous_record(c.previous_name, c.override_name);

        const MergeResult result = merge_recipient(std::move(input));
        EXPECT_EQ(result.recipient.discord_username, c.merged_name);
        // The override must come out as it went in, even when it equals the upstream name, or the
        // next merge would no longer see it.
        EXPECT_EQ(result.recipient.overrides.discord_username, c.override_name);
        // Only the conflict counts as a discrepancy, never the override note.
        EXPECT_EQ(result.recipient.discrepancy.detected, c.conflict_note);
        EXPECT_EQ(result.recipient.discrepancy.warning.has_value(), c.conflict_note);

        const std::size_t expected_notes =
            (c.conflict_note ? 1u : 0u) + (c.override_note ? 1u : 0u);
        // Fatal, because the indexing below relies on this size.
        ASSERT_EQ(result.conflict_notes.size(), expected_notes);
        // Counts the notes already checked: an override note is expected at index 1 after a
        // conflict and at index 0 without one.
        std::size_t next = 0;
        if (c.conflict_note) {
            expect_note(result.conflict_notes[next++], c.upstream_name, c.previous_name,
                        kBuilderMessage);
        }
        // The existing value is the merged name here, not the previous one. For previous "up",
        // override "ov" and upstream "up", the note holds "up" as incoming and "ov" as existing.
        if (c.override_note) {
            expect_note(result.conflict_notes[next++], c.upstream_name, c.merged_name,
                        kOverrideMessage);
        }
    }
}

// A value absent from its source must not be filled in from the previous record, so each cleared
// field has a previous value that would show up if it were.
TEST(MergeRecipient, AbsentSourceValuesStayAbsent) {
    MergeInput input = first_merge_input();
    input.upstream.discord_user_id = std::nullopt;
    // The customer's own identifiers disagree with upstream on purpose: the merged record must
    // keep "octocat" and "gh-1", and the disagreement must produce no note.
    input.shopify_customer.recipient_id = "someone-else";
    input.shopify_customer.github_id = "gh-link";
    input.shopify_customer.shopify_customer_id = std::nullopt;
    input.shopify_shipment.order_id = std::nullopt;
    MergedRecipient previous = previous_record("old-name", std::nullopt);
    previous.recipient_id = "previous-id";
    previous.shopify_customer_id = "prev-shop";
    previous.shopify_order_id = "prev-order";
    previous.discord_user_id = "prev-discord";
    input.previous = std::move(previous);

    const MergeResult result = merge_recipient(std::move(input));
    const MergedRecipient& merged = result.recipient;
    EXPECT_EQ(merged.recipient_id, "octocat");
    EXPECT_EQ(merged.github_id, "gh-1");
    EXPECT_FALSE(merged.shopify_customer_id.has_value());
    EXPECT_FALSE(merged.shopify_order_id.has_value());
    EXPECT_FALSE(merged.discord_user_id.has_value());
    // Identifiers are never compared: the note names the upstream recipient.
    ASSERT_EQ(result.conflict_notes.size(), 1u);
    expect_note(result.conflict_notes[0], "octo", "old-name", kBuilderMessage);
}

// The upstream id is a plain string while the merged one is optional. An empty id must not be
// turned into an absent one on the way.
TEST(MergeRecipient, EmptyGithubIdIsStoredAsPresent) {
    MergeInput input = first_merge_input();
    input.upstream.github_id = "";
    const MergeResult result = merge_recipient(std::move(input));
    ASSERT_TRUE(result.recipient.github_id.has_value());
    EXPECT_TRUE(result.recipient.github_id->empty());
}

TEST(MergeRecipient, CarriesThePreviousVersionUnchanged) {
    // The merge must neither count up nor clamp: -3 stays negative, and the largest value would
    // overflow if one were added to it.
    constexpr std::int64_t kVersions[] = {0, 7, -3, std::numeric_limits<std::int64_t>::max()};
    for (const std::int64_t version : kVersions) {
        SCOPED_TRACE(version);
        MergeInput input = first_merge_input();
        input.previous = previous_record("octo", std::nullopt);
        input.previous->version = version;
        EXPECT_EQ(merge_recipient(std::move(input)).recipient.version, version);
    }
}

// The previous record is flagged and lists a missing field, while the new input is complete and
// its name unchanged. Both results must follow the new input alone, or a record once flagged would
// stay so.
TEST(MergeRecipient, RecomputesDiscrepancyAndMissingFields) {
    MergeInput input = first_merge_input();
    MergedRecipient previous = previous_record("octo", std::nullopt);
    previous.missing_fields = {"shopify_customer_id"};
    previous.discrepancy = {.detected = true, .warning = std::string(kWarning)};
    input.previous = std::move(previous);

    const MergeResult result = merge_recipient(std::move(input));
    EXPECT_TRUE(result.recipient.missing_fields.empty());
    EXPECT_EQ(result.recipient.discrepancy, Discrepancy{});
    EXPECT_TRUE(result.conflict_notes.empty());
}

TEST(MergeRecipient, PassesExtrasThrough) {
    MergeInput input = first_merge_input();
    input.upstream.spare_text_1 = "spare";
    input.upstream.extra_text_1 = "one";
    input.upstream.extra_text_2 = "";
    // Present but empty, so the check below fails if the merge turns it into an absent text.
    input.upstream.extra_text_3 = "three";
    input.upstream.extra_list_1 = {"a", "", "b"};
    input.upstream.extra_list_2 = {"c"};

    const MergeResult result = merge_recipient(std::move(input));
    EXPECT_EQ(result.recipient.extra_text_1, "one");
    EXPECT_EQ(result.recipient.extra_text_2, "");
    EXPECT_EQ(result.recipient.extra_text_3, "three");
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(result.recipient.extra_list_1, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(result.recipient.extra_list_2, std::vector<std::string>{"c"});
}

// Texts longer than the small-string buffer live on the heap; when the merge
// moves them, the result holds the very same buffers.
TEST(MergeRecipient, MovesKeptTextsInsteadOfCopying) {
    const std::string long_text(64, 'x');
    MergeInput input = first_merge_input();
    input.upstream.recipient_id = long_text + "id";
    input.upstream.github_id = long_text + "gh";
    input.upstream.discord_username = long_text + "name";
    input.shopify_customer.shopify_customer_id = long_text + "shop";
    input.shopify_customer.missing_fields = {long_text + "missing"};
    input.upstream.extra_list_1 = {long_text + "extra"};
    // The previous name equals the upstream one, so no conflict arises, and with no override the
    // merge can take the upstream buffer itself as the merged name.
    input.previous = previous_record(long_text + "name", std::nullopt);

    // The addresses are taken before the input is moved from. Moving a vector hands over its
    // storage, so the texts inside the lists keep their buffers as well.
    const char* recipient_id = input.upstream.recipient_id.data();
    const char* github_id = input.upstream.github_id.data();
    const char* discord_username = input.upstream.discord_username->data();
    const char* customer_id = input.shopify_customer.shopify_customer_id->data();
    const char* missing = input.shopify_customer.missing_fields.front().data();
    const char* extra = input.upstream.extra_list_1.front().data();

    const MergeResult result = merge_recipient(std::move(input));
    // On two const char pointers EXPECT_EQ compares the addresses, not the characters, so an equal
    // copy in another buffer fails.
    EXPECT_EQ(result.recipient.recipient_id.data(), recipient_id);
    EXPECT_EQ(result.recipient.github_id->data(), github_id);
    EXPECT_EQ(result.recipient.discord_username->data(), discord_username);
    EXPECT_EQ(result.recipient.shopify_customer_id->data(), customer_id);
    EXPECT_EQ(result.recipient.missing_fields.front().data(), missing);
    EXPECT_EQ(result.recipient.extra_list_1.front().data(), extra);
    EXPECT_TRUE(result.conflict_notes.empty());
}

}  // namespace
}  // namespace service::sync
