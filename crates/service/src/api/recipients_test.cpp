#include "service/api/recipients.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/sync/merge.hpp"
#include "testing/merge_inputs.hpp"
#include "testing/recipient_builder.hpp"

namespace service::api {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Texts = std::vector<std::string>;

constexpr std::string_view kWarning = "Recipient data differs across providers or is incomplete";

std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text.has_value()) {
        return std::nullopt;
    }
    return std::string(*text);
}

sync::MergedRecipient recipient(std::string_view id) {
    return test_inputs::RecipientBuilder::known_everywhere(std::string(id))
        .extra_text_1("extra")
        .extra_list_1({"extra"})
        .build();
}

db::LinkedRecord linked(std::string_view id, std::string_view recipient_id,
                        std::optional<std::string_view> primary_ref = std::nullopt,
                        std::optional<std::string_view> secondary_ref = std::nullopt) {
    return db::LinkedRecord{
        .id = std::string(id),
        .recipient_id = std::string(recipient_id),
        .primary_ref = owned(primary_ref),
        .secondary_ref = owned(secondary_ref),
        .labels = {"label"},
        .stamp = 1,
    };
}

db::RecordEvent event(std::string_view text, std::string_view record_id, bool included = true) {
    return db::RecordEvent{
        .id = std::string(text),
        .record_id = std::string(record_id),
        .text = std::string(text),
        .first_detail = "first",
        .second_detail = std::nullopt,
        .included = included,
        .stamp = 2,
    };
}

class SnapshotTest : public ::testing::Test {
protected:
    void store(sync::MergedRecipient record) {
        const std::int64_t expected = record.version;
        ASSERT_TRUE(repository_.upsert_recipient(std::move(record), expected).has_value());
    }

    void link(std::string_view key, db::LinkedRecord record) {
        repository_.upsert_linked_record(std::string(key), std::move(record));
    }

    void add_event(db::RecordEvent value) {
        std::string key = "key-" + value.id;
        repository_.upsert_record_event(std::move(key), std::move(value));
    }

    // The snapshot of `id`, which the test expects to exist.
    RecipientSnapshot snapshot(std::string_view id) const {
        std::expected<RecipientSnapshot, ApiError> result = get_recipient_snapshot(repository_, id);
        EXPECT_TRUE(result.has_value()) << result.error();
        return result.has_value() ? std::move(*result) : RecipientSnapshot{};
    }

    db::RecipientRepository repository_;
};

// Properties every snapshot has, whatever the repository holds.
void expect_consistent(const RecipientSnapshot& snapshot) {
    EXPECT_EQ(snapshot.event_texts, snapshot.all_event_texts);
    EXPECT_EQ(snapshot.linked_primary_ref, snapshot.primary_ref);
    EXPECT_FALSE(snapshot.reserved_text_1.has_value());
    EXPECT_FALSE(snapshot.reserved_text_2.has_value());
    EXPECT_LE(snapshot.reference_entries.size(), 1u);
    EXPECT_EQ(snapshot.has_missing_fields, !snapshot.missing_fields.empty());
    EXPECT_TRUE(!snapshot.stale || snapshot.has_missing_fields);
    EXPECT_TRUE(!snapshot.linked_record_id.has_value() || snapshot.primary_ref.has_value());
    EXPECT_EQ(snapshot.event_count, snapshot.all_event_texts.size());
}

TEST_F(SnapshotTest, ShowsTheStoredMergeOfAnIncompleteRecipient) {
    sync::MergeResult result = sync::merge_recipient(test_inputs::missing_customer_input());
    ASSERT_EQ(repository_.upsert_recipient(result.recipient, 0), 1);
    repository_.store_conflict_notes(result.recipient.recipient_id, result.conflict_notes);

    const std::expected<RecipientSnapshot, ApiError> got =
        get_recipient_snapshot(repository_, "octocat");
    ASSERT_TRUE(got.has_value()) << got.error();
    const RecipientSnapshot& s = *got;
    EXPECT_EQ(s.recipient_id, "octocat");
    EXPECT_EQ(s.display_name, "octo");
    EXPECT_EQ(s.discord_username, "octo");
    EXPECT_EQ(s.discord_user_id, "1");
    EXPECT_EQ(s.shopify_customer_id, std::nullopt);
    EXPECT_EQ(s.shopify_order_id, std::nullopt);
    EXPECT_EQ(s.reserved_text_1, std::nullopt);
    EXPECT_EQ(s.primary_ref, std::nullopt);
    EXPECT_EQ(s.reserved_text_2, std::nullopt);
    EXPECT_TRUE(s.reference_entries.empty());
    EXPECT_TRUE(s.event_texts.empty());
    EXPECT_FALSE(s.stale);
    EXPECT_TRUE(s.discrepancy_warning);
    EXPECT_EQ(s.discrepancy_message, kWarning);
    EXPECT_TRUE(s.has_missing_fields);
    EXPECT_EQ(s.linked_record_count, 0u);
    EXPECT_EQ(s.event_count, 0u);
    EXPECT_EQ(s.missing_fields, Texts{"shopify_customer_id"});
    EXPECT_TRUE(s.all_event_texts.empty());
    EXPECT_EQ(s.linked_record_id, std::nullopt);
    EXPECT_TRUE(s.linked_event_texts.empty());
    EXPECT_EQ(s.linked_primary_ref, std::nullopt);

    // Stored under the recipient id, not the GitHub id.
    const std::expected<RecipientSnapshot, ApiError> by_github_id =
        get_recipient_snapshot(repository_, "gh-1");
    ASSERT_FALSE(by_github_id.has_value());
    EXPECT_EQ(by_github_id.error(), ApiError::not_found("recipient gh-1 not found"));
}

struct DisplayNameCase {
    std::optional<std::string_view> discord_username;
    std::string_view display_name;
};

constexpr DisplayNameCase kDisplayNameCases[] = {
    {"octo"sv, "octo"},
    {""sv, ""},
    {" Octo "sv, " Octo "},
    {std::nullopt, "octocat"},
};

TEST(RecipientSnapshotDisplayName, FallsBackToTheRecipientIdOnlyWhenNameIsAbsent) {
    for (const DisplayNameCase& c : kDisplayNameCases) {
        SCOPED_TRACE(c.display_name);
        db::RecipientRepository repository;
        sync::MergedRecipient record = recipient("octocat");
        record.discord_username = owned(c.discord_username);
        ASSERT_TRUE(repository.upsert_recipient(std::move(record), 0).has_value());

        const auto s = get_recipient_snapshot(repository, "octocat");
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->display_name, c.display_name);
        EXPECT_EQ(s->discord_username, c.discord_username);
        EXPECT_EQ(s->recipient_id, "octocat");
    }
}

struct StaleCase {
    std::string_view name;
    std::vector<std::string_view> missing_fields;
    bool stale;
};

TEST(RecipientSnapshotStale, NeedsAWholeStaleEntry) {
    const StaleCase cases[] = {
        {"empty", {}, false},
        {"stale", {"stale"}, true},
        {"after another entry", {"shopify_customer_id", "stale"}, true},
        {"capitalised", {"Stale"}, false},
        {"with a space", {"stale "}, false},
        {"inside a longer entry", {"not stale"}, false},
        {"prefix", {"stalest"}, false},
        {"with a NUL", {"stale\0"sv}, false},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        db::RecipientRepository repository;
        sync::MergedRecipient record = recipient("octocat");
        record.missing_fields.assign(c.missing_fields.begin(), c.missing_fields.end());
        ASSERT_TRUE(repository.upsert_recipient(record, 0).has_value());

        const auto s = get_recipient_snapshot(repository, "octocat");
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->stale, c.stale);
        EXPECT_EQ(s->has_missing_fields, !c.missing_fields.empty());
        EXPECT_EQ(s->missing_fields, record.missing_fields);
        // The snapshot does not recompute the merge's flag from the list.
        EXPECT_FALSE(s->discrepancy_warning);
    }
}

struct DiscrepancyCase {
    bool detected;
    std::optional<std::string_view> warning;
};

constexpr DiscrepancyCase kDiscrepancyCases[] = {
    {false, std::nullopt},
    {true, kWarning},
    {true, std::nullopt},
    {false, "left over"sv},
};

TEST(RecipientSnapshotDiscrepancy, IsShownAsStoredNotRecomputed) {
    for (const DiscrepancyCase& c : kDiscrepancyCases) {
        SCOPED_TRACE(testing::Message() << c.detected << " " << c.warning.value_or("(absent)"));
        db::RecipientRepository repository;
        sync::MergedRecipient record = recipient("octocat");
        record.missing_fields = {"shopify_customer_id"};
        record.discrepancy = {.detected = c.detected, .warning = owned(c.warning)};
        ASSERT_TRUE(repository.upsert_recipient(record, 0).has_value());
        repository.store_conflict_notes(
            "octocat", {sync::ConflictNote{.recipient_id = "octocat",
                                           .field = "discord_username",
                                           .incoming_value = "a",
                                           .existing_value = "b",
                                           .message = "manual override preserved"}});

        const auto s = get_recipient_snapshot(repository, "octocat");
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->discrepancy_warning, c.detected);
        EXPECT_EQ(s->discrepancy_message, c.warning);
    }
}

struct LinkRow {
    std::string_view id;
    std::optional<std::string_view> primary_ref;
    std::optional<std::string_view> secondary_ref;
};

struct SelectionCase {
    std::string_view name;
    LinkRow links[3];
    std::size_t count;
    std::optional<std::string_view> selected_id;  // the record whose events are listed
    std::optional<std::string_view> linked_record_id;
    std::optional<std::string_view> primary_ref;
    std::optional<std::string_view> reference;
};

constexpr auto kNone = std::nullopt;

constexpr SelectionCase kSelectionCases[] = {
    {"no linked records", {}, 0, kNone, kNone, kNone, kNone},
    {"first with a primary ref",
     {{"A", kNone, kNone}, {"B", "pB"sv, kNone}},
     2,
     "B"sv,
     "B"sv,
     "pB"sv,
     kNone},
    {"lone record without a primary ref", {{"A", kNone, kNone}}, 1, "A"sv, kNone, kNone, kNone},
    {"none with a primary ref",
     {{"A", kNone, kNone}, {"B", kNone, kNone}},
     2,
     "A"sv,
     kNone,
     kNone,
     kNone},
    {"empty primary ref counts",
     {{"A", kNone, kNone}, {"B", ""sv, kNone}},
     2,
     "B"sv,
     "B"sv,
     ""sv,
     kNone},
    {"two with primary refs",
     {{"A", "pA"sv, kNone}, {"B", "pB"sv, kNone}},
     2,
     "A"sv,
     "A"sv,
     "pA"sv,
     kNone},
    {"reference from a record not selected",
     {{"A", kNone, "sA"sv}, {"B", "pB"sv, kNone}},
     2,
     "B"sv,
     "B"sv,
     "pB"sv,
     "sA"sv},
    {"reference from the first record that has one",
     {{"A", kNone, kNone}, {"B", "pB"sv, "sB"sv}, {"C", kNone, "sC"sv}},
     3,
     "B"sv,
     "B"sv,
     "pB"sv,
     "sB"sv},
    {"empty secondary ref counts", {{"A", kNone, ""sv}}, 1, "A"sv, kNone, kNone, ""sv},
};

TEST(RecipientSnapshotSelection, PicksTheLinkedRecordAndReference) {
    for (const SelectionCase& c : kSelectionCases) {
        SCOPED_TRACE(c.name);
        db::RecipientRepository repository;
        ASSERT_TRUE(repository.upsert_recipient(recipient("octocat"), 0).has_value());
        Texts all_events;
        for (std::size_t i = 0; i < c.count; ++i) {
            const LinkRow& row = c.links[i];
            repository.upsert_linked_record(
                "key-" + std::string(row.id),
                linked(row.id, "octocat", row.primary_ref, row.secondary_ref));
            for (const std::string_view suffix : {"-1", "-2"}) {
                const std::string text = std::string(row.id) + std::string(suffix);
                repository.upsert_record_event("key-" + text, event(text, row.id));
                all_events.push_back(text);
            }
        }

        const auto got = get_recipient_snapshot(repository, "octocat");
        ASSERT_TRUE(got.has_value());
        const RecipientSnapshot& s = *got;
        expect_consistent(s);
        EXPECT_EQ(s.linked_record_id, c.linked_record_id);
        EXPECT_EQ(s.primary_ref, c.primary_ref);
        EXPECT_EQ(s.linked_primary_ref, c.primary_ref);
        const Texts selected_events =
            c.selected_id.has_value()
                ? Texts{std::string(*c.selected_id) + "-1", std::string(*c.selected_id) + "-2"}
                : Texts{};
        EXPECT_EQ(s.linked_event_texts, selected_events);
        EXPECT_EQ(s.all_event_texts, all_events);
        EXPECT_EQ(s.linked_record_count, c.count);
        if (c.reference.has_value()) {
            EXPECT_EQ(s.reference_entries,
                      (std::vector<ReferenceEntry>{
                          {.kind = "", .value = std::string(*c.reference), .note = std::nullopt}}));
        } else {
            EXPECT_TRUE(s.reference_entries.empty());
        }
    }
}

TEST_F(SnapshotTest, EventListsHoldEveryIncludedEventOfTheRecipient) {
    store(recipient("octocat"));
    store(recipient("other"));
    link("k1", linked("A", "octocat", "pA"));
    link("k2", linked("B", "octocat"));
    link("k3", linked("C", "other", "pC"));
    add_event(event("A-1", "A"));
    add_event(event("B-1", "B"));
    add_event(event("B-2", "B", /*included=*/false));
    add_event(event("A-2", "A"));
    add_event(event("C-1", "C"));
    add_event(event("dangling", "Z"));

    const RecipientSnapshot s = snapshot("octocat");
    expect_consistent(s);
    EXPECT_EQ(s.all_event_texts, (Texts{"A-1", "A-2", "B-1"}));
    EXPECT_EQ(s.event_texts, (Texts{"A-1", "A-2", "B-1"}));
    EXPECT_EQ(s.linked_event_texts, (Texts{"A-1", "A-2"}));
    EXPECT_EQ(s.event_count, 3u);
    EXPECT_EQ(s.linked_record_count, 2u);
}

TEST_F(SnapshotTest, EventsOfASharedIdAppearOnce) {
    store(recipient("octocat"));
    link("k1", linked("S", "octocat"));
    link("k2", linked("S", "octocat", "pS"));
    add_event(event("S-1", "S"));

    const RecipientSnapshot s = snapshot("octocat");
    EXPECT_EQ(s.linked_record_count, 2u);
    EXPECT_EQ(s.all_event_texts, Texts{"S-1"});
    EXPECT_EQ(s.linked_event_texts, Texts{"S-1"});
    EXPECT_EQ(s.linked_record_id, "S");
}

TEST_F(SnapshotTest, SnapshotSharesNothingWithTheRepository) {
    store(recipient("octocat"));
    link("k1", linked("A", "octocat", "pA", "sA"));
    add_event(event("A-1", "A"));
    const RecipientSnapshot taken = snapshot("octocat");
    // What the snapshot held before the writes below, to compare with after.
    const RecipientSnapshot copy = taken;  // NOLINT(performance-unnecessary-copy-initialization)

    sync::MergedRecipient changed = recipient("octocat");
    changed.discord_username = "renamed";
    changed.missing_fields = {"stale"};
    changed.version = 1;
    store(std::move(changed));
    link("k1", linked("A", "octocat", "changed", "changed"));
    link("k2", linked("B", "octocat"));
    add_event(event("A-2", "A"));
    repository_.store_conflict_notes("octocat", {});
    EXPECT_TRUE(taken == copy);

    RecipientSnapshot later = snapshot("octocat");
    EXPECT_EQ(later.display_name, "renamed");
    EXPECT_TRUE(later.stale);
    const RecipientSnapshot later_copy = later;
    later.recipient_id = "x";
    later.missing_fields.clear();
    later.all_event_texts.clear();
    later.reference_entries.front().value = "x";
    EXPECT_TRUE(snapshot("octocat") == later_copy);
}

TEST_F(SnapshotTest, UnknownIdsAreNotFound) {
    store(recipient("octocat"));
    const std::string_view ids[] = {
        "", "Octocat", "octocat ", " octocat", "OCTOCAT", "gh-1", "octo\0cat"sv, "\xff\xfe",
    };
    for (const std::string_view id : ids) {
        SCOPED_TRACE(testing::PrintToString(std::string(id)));
        const auto got = get_recipient_snapshot(repository_, id);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, ApiErrorKind::NotFound);
        EXPECT_EQ(got.error().message, "recipient " + std::string(id) + " not found");
        EXPECT_EQ(got.error().message.size(), id.size() + 20);
    }
    EXPECT_EQ(get_recipient_snapshot(repository_, "").error().message, "recipient  not found");
}

TEST_F(SnapshotTest, HandlesHugeAndMalformedIds) {
    const std::string huge_id = std::string(std::size_t{1} << 20, 'r') + "\0\xff"s;
    sync::MergedRecipient record = recipient(huge_id);
    record.discord_username = std::nullopt;
    record.missing_fields = {std::string(std::size_t{1} << 20, 'm')};
    store(record);
    link("k", linked("A", huge_id, huge_id));

    const RecipientSnapshot s = snapshot(huge_id);
    EXPECT_TRUE(s.recipient_id == huge_id);
    EXPECT_TRUE(s.display_name == huge_id);
    EXPECT_TRUE(s.primary_ref == huge_id);
    EXPECT_TRUE(s.missing_fields == record.missing_fields);

    const std::string unknown = huge_id + "?";
    const auto missing = get_recipient_snapshot(repository_, unknown);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message == "recipient " + unknown + " not found");
    EXPECT_TRUE(debug_form(missing.error()).ends_with("\\0\\x{ff}? not found\")"));
}

}  // namespace
}  // namespace service::api
