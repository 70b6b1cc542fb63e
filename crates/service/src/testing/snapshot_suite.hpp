/*
 * Writes recipients, linked records, events and notes through a store, then checks the snapshot
 * read back. Data hangs together by ids: a linked record names its recipient, and an event names
 * its linked record. Most cases start from a complete recipient and change only the fields they
 * test. The fixture's helpers do the writing and reading, and its consistency check holds the
 * relations between snapshot fields that do not depend on the data.
 */
#pragma once

// Test-only: the snapshot API's cases, one typed suite over any store. The
// library's own tests run it over the in-memory repository
// (MemorySubject), the durable stores' contract suite over each store:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SnapshotContract,
//                                  ::testing::Types<test_inputs::MemorySubject>);
//
// Subjects are those of OpenedStoreTest (testing/store_fixture.hpp). Every
// case uses ids of its own, so all of them can share one store.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/api/api_error.hpp>
#include <service/api/recipients.hpp>
#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>

#include "testing/merge_inputs.hpp"
#include "testing/recipient_builder.hpp"
#include "testing/store_fixture.hpp"

namespace service::test_inputs {

// A linked record with every field set: labels with an empty one, a
// negative stamp.
inline db::LinkedRecord linked_record(
    std::string_view id, std::string_view recipient_id,
    std::optional<std::string_view> primary_ref = std::nullopt,
    std::optional<std::string_view> secondary_ref = std::nullopt) {
    // An empty ref passed in stays present and empty, unlike an absent one; the selection cases
    // below rely on the difference.
    return db::LinkedRecord{
        .id = std::string(id),
        .recipient_id = std::string(recipient_id),
        .primary_ref = owned(primary_ref),
        .secondary_ref = owned(secondary_ref),
        .labels = {"label", ""},
        .stamp = -7,
    };
}

// An event whose id and text are both `id`, stamped with the largest value.
inline db::RecordEvent record_event(std::string_view id, std::string_view record_id,
                                    bool included = true) {
    // The text repeats the id, so a case can spell the texts it expects from the ids it stored.
    // Since all these events carry the same stamp, the stamp cannot decide their order.
    return db::RecordEvent{
        .id = std::string(id),
        .record_id = std::string(record_id),
        .text = std::string(id),
        .first_detail = "first",
        .second_detail = std::nullopt,
        .included = included,
        .stamp = std::numeric_limits<std::int64_t>::max(),
    };
}

// A snapshot's lists of texts, as the cases spell them.
using Texts = std::vector<std::string>;

// Fixture of the suite. It depends on the type parameter, so the cases reach its members through
// this-> or TestFixture::, as plain lookup would not find them.
template <typename Subject>
class SnapshotContract : public OpenedStoreTest<Subject> {
protected:
    using OpenedStoreTest<Subject>::store;

    // The first case expects this text word for word from the merge; the discrepancy case stores
    // it itself.
    static constexpr std::string_view kWarning =
        "Recipient data differs across providers or is incomplete";

    // Writes `record` as a first write, or under the version it carries.
    void write(sync::MergedRecipient record) {
        // Read before the move, so the call does not depend on the order in which its arguments
        // are evaluated.
        const std::int64_t expected = record.version;
        const auto written = store().upsert_recipient(std::move(record), expected);
        // Two layers are checked: the outer result tells whether the store answered, the inner one
        // whether the expected version was accepted. A failed ASSERT leaves only this helper, and
        // the calling test goes on.
        ASSERT_TRUE(written.has_value()) << written.error().message;
        EXPECT_TRUE(written->has_value());
    }

    using OpenedStoreTest<Subject>::add_event;
    // Stores `value` under "key-" and its id.
    void add_event(db::RecordEvent value) {
        // Built before the move, which may empty value.id. Event "A-1" goes under "key-A-1", so
        // adding an event with the same id again reuses its key.
        std::string key = "key-" + value.id;
        // Two arguments pick the base class's overload, which the using-declaration above keeps
        // visible; without it this one-argument overload would hide it.
        add_event(key, std::move(value));
    }

    // The snapshot through the overload a caller of this store uses: the
    // repository's own for the repository.
    std::expected<api::RecipientSnapshot, api::ApiError> snapshot(std::string_view id) {
        // The condition is settled at compile time for each subject, so a store without
        // repository() drops this branch instead of failing to compile.
        if constexpr (requires { store().repository(); }) {
            return api::get_recipient_snapshot(store().repository(), id);
        } else {
            return api::get_recipient_snapshot(store(), id);
        }
    }

    // The snapshot of `id`, which the test expects to exist.
    api::RecipientSnapshot existing_snapshot(std::string_view id) {
        std::expected<api::RecipientSnapshot, api::ApiError> got = snapshot(id);
        // Not an ASSERT, because those need a function that returns void.
        EXPECT_TRUE(got.has_value()) << got.error();
        // On failure the caller gets a default snapshot, so its checks fail one by one instead of
        // reading the value of an error.
        return got.has_value() ? std::move(*got) : api::RecipientSnapshot{};
    }

    // Properties every snapshot has, whatever the store holds.
    static void expect_consistent(const api::RecipientSnapshot& snapshot) {
        EXPECT_EQ(snapshot.event_texts, snapshot.all_event_texts);
        EXPECT_EQ(snapshot.linked_primary_ref, snapshot.primary_ref);
        EXPECT_FALSE(snapshot.reserved_text_1.has_value());
        EXPECT_FALSE(snapshot.reserved_text_2.has_value());
        // However many records carry a secondary ref, at most one of them becomes a reference
        // entry.
        EXPECT_LE(snapshot.reference_entries.size(), 1U);
        EXPECT_EQ(snapshot.has_missing_fields, !snapshot.missing_fields.empty());
        // Stale implies missing fields, since staleness is itself an entry of that list.
        EXPECT_TRUE(!snapshot.stale || snapshot.has_missing_fields);
        // A linked record id is shown only together with a primary ref. The reverse of a record
        // without one still has its events listed, as the selection cases show.
        EXPECT_TRUE(!snapshot.linked_record_id.has_value() || snapshot.primary_ref.has_value());
        // Counts the events of all linked records, not just those of the selected one.
        EXPECT_EQ(snapshot.event_count, snapshot.all_event_texts.size());
    }
};

TYPED_TEST_SUITE_P(SnapshotContract);

// Runs a real merge of a recipient without a Shopify customer, stores both its record and its
// notes, and checks what a snapshot shows when no record is linked.
TYPED_TEST_P(SnapshotContract, ShowsTheStoredMergeOfAnIncompleteRecipient) {
    const sync::MergeResult result = sync::merge_recipient(missing_customer_input());
    // The record's own version serves as the expected one, so this also needs a first merge to
    // yield a version that the store accepts for a new recipient.
    this->write(result.recipient);
    this->store_notes(result.recipient.recipient_id, result.conflict_notes);

    const api::RecipientSnapshot s = this->existing_snapshot("octocat");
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
    // The list holds only "shopify_customer_id", and a missing field alone does not make a
    // snapshot stale.
    EXPECT_FALSE(s.stale);
    EXPECT_TRUE(s.discrepancy_warning);
    EXPECT_EQ(s.discrepancy_message, TestFixture::kWarning);
    EXPECT_TRUE(s.has_missing_fields);
    EXPECT_EQ(s.linked_record_count, 0U);
    EXPECT_EQ(s.event_count, 0U);
    EXPECT_EQ(s.missing_fields, Texts{"shopify_customer_id"});
    EXPECT_TRUE(s.all_event_texts.empty());
    EXPECT_EQ(s.linked_record_id, std::nullopt);
    EXPECT_TRUE(s.linked_event_texts.empty());
    EXPECT_EQ(s.linked_primary_ref, std::nullopt);

    // Stored under the recipient id, not the GitHub id.
    const auto by_github_id = this->snapshot("gh-1");
    ASSERT_FALSE(by_github_id.has_value());
    EXPECT_EQ(by_github_id.error(), api::ApiError::not_found("recipient gh-1 not found"));
}

// The choice rests on presence, not on emptiness, and the name is shown untrimmed.
TYPED_TEST_P(SnapshotContract, FallsBackToTheRecipientIdOnlyWhenNameIsAbsent) {
    using namespace std::string_view_literals;
    struct Case {
        std::optional<std::string_view> discord_username;
        std::string_view display_name;  // empty: the recipient id
    };
    const Case cases[] = {
        {"octo"sv, "octo"},
        {""sv, ""},
        {" Octo "sv, " Octo "},
        {std::nullopt, {}},
    };
    int case_number = 0;
    for (const Case& c : cases) {
        const std::string id = "octocat-" + std::to_string(case_number++);
        SCOPED_TRACE(id);
        // The complete recipient also carries the manual override "override". The case with no
        // user name must still show the id, so a display name taken from the override would fail
        // here.
        this->write(
            RecipientBuilder(complete_recipient(id)).discord_username(c.discord_username).build());

        const api::RecipientSnapshot s = this->existing_snapshot(id);
        // Case 1 has an empty user name and expects an empty display name; case 3 has none and
        // expects "octocat-3".
        EXPECT_EQ(s.display_name, c.discord_username.has_value() ? c.display_name : id);
        EXPECT_EQ(s.discord_username, c.discord_username);
        EXPECT_EQ(s.recipient_id, id);
    }
}

TYPED_TEST_P(SnapshotContract, IsStaleOnlyWithAWholeStaleEntry) {
    using namespace std::string_view_literals;
    // The near misses differ by letter case, a space, extra text or a NUL. The last one is six
    // bytes long, so a comparison that stops at the NUL would take it for "stale".
    const std::pair<std::vector<std::string_view>, bool> cases[] = {
        {{}, false},          {{"stale"}, true},      {{"shopify_customer_id", "stale"}, true},
        {{"Stale"}, false},   {{"stale "}, false},    {{"not stale"}, false},
        {{"stalest"}, false}, {{"stale\0"sv}, false},
    };
    int case_number = 0;
    for (const auto& [missing_fields, stale] : cases) {
        const std::string id = "octocat-" + std::to_string(case_number++);
        SCOPED_TRACE(id);
        // Clears the discrepancy that complete_recipient sets, so that most cases pair a non-empty
        // list with a false flag and a recomputed flag would show. The views become owned strings
        // with their full length, NUL included.
        const sync::MergedRecipient record = RecipientBuilder(complete_recipient(id))
                                                 .missing_fields(std::vector<std::string>(
                                                     missing_fields.begin(), missing_fields.end()))
                                                 .discrepancy(false, std::nullopt)
                                                 .build();
        // The record is const, so write gets a copy and the list is still there to compare with
        // below.
        this->write(record);

        const api::RecipientSnapshot s = this->existing_snapshot(id);
        EXPECT_EQ(s.stale, stale);
        EXPECT_EQ(s.has_missing_fields, !missing_fields.empty());
        EXPECT_EQ(s.missing_fields, record.missing_fields);
        // The snapshot does not recompute the merge's flag from the list.
        EXPECT_FALSE(s.discrepancy_warning);
    }
}

TYPED_TEST_P(SnapshotContract, ShowsTheDiscrepancyAsStoredNotRecomputed) {
    using namespace std::string_view_literals;
    // The last two rows store a flag and a warning that disagree: a flag without text, and text
    // without a flag. Both must come back as they were stored.
    const std::pair<bool, std::optional<std::string_view>> cases[] = {
        {false, std::nullopt},
        {true, TestFixture::kWarning},
        {true, std::nullopt},
        {false, "left over"sv},
    };
    int case_number = 0;
    for (const auto& [detected, warning] : cases) {
        const std::string id = "octocat-" + std::to_string(case_number++);
        SCOPED_TRACE(id);
        this->write(
            RecipientBuilder(complete_recipient(id)).discrepancy(detected, warning).build());
        // Notes play no part in it.
        this->store_notes(id, {sync::ConflictNote{.recipient_id = id,
                                                  .field = "discord_username",
                                                  .incoming_value = "a",
                                                  .existing_value = "b",
                                                  .message = "manual override preserved"}});

        const api::RecipientSnapshot s = this->existing_snapshot(id);
        EXPECT_EQ(s.discrepancy_warning, detected);
        EXPECT_EQ(s.discrepancy_message, warning);
    }
}

// Three choices are checked apart. The selected record is the first with a primary ref, or the
// first of all when none has one, and its events fill linked_event_texts. The linked record id and
// primary ref are shown only when the selected record has a primary ref. The reference comes from
// the first record with a secondary ref, selected or not. An empty ref counts as present
// throughout.
TYPED_TEST_P(SnapshotContract, PicksTheLinkedRecordAndReference) {
    using namespace std::string_view_literals;
    struct LinkRow {
        std::string_view id;
        std::optional<std::string_view> primary_ref;
        std::optional<std::string_view> secondary_ref;
    };
    struct Case {
        std::string_view name;
        LinkRow links[3];
        // Rows of links in use; the rest of the three slots are empty filler and must not be
        // stored.
        std::size_t count;
        std::optional<std::string_view> selected_id;  // the record whose events are listed
        // Absent while selected_id is set when no record has a primary ref: events are listed, but
        // no record is named.
        std::optional<std::string_view> linked_record_id;
        std::optional<std::string_view> primary_ref;
        std::optional<std::string_view> reference;
    };
    constexpr auto kNone = std::nullopt;
    // In "reference from a record not selected", B wins by its primary ref "pB" while the
    // reference "sA" still comes from A. With three records, "sB" beats "sC" because B is linked
    // before C.
    const Case cases[] = {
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
    int case_number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids of their own per case: linked ids and event keys too.
        const std::string prefix = std::to_string(case_number++) + "/";
        // In case 1 the recipient is "1/octocat", its records are "1/A" and "1/B", and the events
        // of the latter are "1/B-1" and "1/B-2".
        const std::string id = prefix + "octocat";
        this->write(complete_recipient(id));
        Texts all_events;
        for (std::size_t i = 0; i < c.count; ++i) {
            const LinkRow& row = c.links[i];
            const std::string record_id = prefix + std::string(row.id);
            this->link("key-" + record_id,
                       linked_record(record_id, id, row.primary_ref, row.secondary_ref));
            // Two events per record let the checks see order within a record as well as between
            // records.
            for (const std::string_view suffix : {"-1", "-2"}) {
                const std::string text = record_id + std::string(suffix);
                this->add_event(record_event(text, record_id));
                all_events.push_back(text);
            }
        }

        const api::RecipientSnapshot s = this->existing_snapshot(id);
        TestFixture::expect_consistent(s);
        // Puts the case's prefix on an expected id, and keeps an absent one absent rather than
        // turning it into the bare prefix.
        const auto prefixed = [&](std::optional<std::string_view> text) {
            return text.has_value() ? std::optional(prefix + std::string(*text)) : std::nullopt;
        };
        EXPECT_EQ(s.linked_record_id, prefixed(c.linked_record_id));
        EXPECT_EQ(s.primary_ref, c.primary_ref);
        EXPECT_EQ(s.linked_primary_ref, c.primary_ref);
        // The dereferences are reached only when a record is selected; with no linked records the
        // expected list is empty.
        const Texts selected_events =
            c.selected_id.has_value()
                ? Texts{*prefixed(c.selected_id) + "-1", *prefixed(c.selected_id) + "-2"}
                : Texts{};
        EXPECT_EQ(s.linked_event_texts, selected_events);
        EXPECT_EQ(s.all_event_texts, all_events);
        EXPECT_EQ(s.event_texts, all_events);
        EXPECT_EQ(s.linked_record_count, c.count);
        if (c.reference.has_value()) {
            // The reference entry has an empty kind and no note; only its value comes from the
            // secondary ref.
            EXPECT_EQ(s.reference_entries,
                      (std::vector<api::ReferenceEntry>{
                          {.kind = "", .value = std::string(*c.reference), .note = std::nullopt}}));
        } else {
            EXPECT_TRUE(s.reference_entries.empty());
        }
    }
}

// Two recipients share the store, so the snapshot has to follow both links, from event to record
// and from record to recipient, and leave out events that are not included.
TYPED_TEST_P(SnapshotContract, ListsEveryIncludedEventOfTheRecipient) {
    this->write(complete_recipient("octocat"));
    this->write(complete_recipient("other"));
    this->link("k1", linked_record("A", "octocat", "pA"));
    this->link("k2", linked_record("B", "octocat"));
    this->link("k3", linked_record("C", "other", "pC"));
    // Added out of group order on purpose of the check below: B-1 goes in before A-2, yet A's
    // events must be listed together, ahead of B's.
    this->add_event(record_event("A-1", "A"));
    this->add_event(record_event("B-1", "B"));
    this->add_event(record_event("B-2", "B", /*included=*/false));
    this->add_event(record_event("A-2", "A"));
    this->add_event(record_event("C-1", "C"));
    // No linked record has the id "Z", so this event belongs to no recipient and must not appear.
    this->add_event(record_event("dangling", "Z"));

    const api::RecipientSnapshot s = this->existing_snapshot("octocat");
    TestFixture::expect_consistent(s);
    EXPECT_EQ(s.all_event_texts, (Texts{"A-1", "A-2", "B-1"}));
    EXPECT_EQ(s.event_texts, (Texts{"A-1", "A-2", "B-1"}));
    // A is the record with a primary ref, so B-1 is missing here although it is in the full list.
    EXPECT_EQ(s.linked_event_texts, (Texts{"A-1", "A-2"}));
    // Six events were added; B-2 is not included, C-1 belongs to the other recipient and one
    // dangles, which leaves three.
    EXPECT_EQ(s.event_count, 3U);
    EXPECT_EQ(s.linked_record_count, 2U);
}

TYPED_TEST_P(SnapshotContract, ListsEventsOfASharedIdOnce) {
    this->write(complete_recipient("octocat"));
    // Two keys hold records with the same id "S". Both count as linked records, but collecting
    // events once per record would list S-1 twice.
    this->link("k1", linked_record("S", "octocat"));
    this->link("k2", linked_record("S", "octocat", "pS"));
    this->add_event(record_event("S-1", "S"));

    const api::RecipientSnapshot s = this->existing_snapshot("octocat");
    EXPECT_EQ(s.linked_record_count, 2U);
    EXPECT_EQ(s.all_event_texts, Texts{"S-1"});
    EXPECT_EQ(s.linked_event_texts, Texts{"S-1"});
    // Only the record under "k2" has a primary ref, so the id is shown because of that one.
    EXPECT_EQ(s.linked_record_id, "S");
}

TYPED_TEST_P(SnapshotContract, SharesNothingWithTheStore) {
    this->write(complete_recipient("octocat"));
    this->link("k1", linked_record("A", "octocat", "pA", "sA"));
    this->add_event(record_event("A-1", "A"));
    const api::RecipientSnapshot taken = this->existing_snapshot("octocat");
    // What the snapshot held before the writes below, to compare with after.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const api::RecipientSnapshot copy = taken;

    // Expects version 1, which the first write, made at version 0, must have left behind.
    this->write(RecipientBuilder(complete_recipient("octocat"))
                    .discord_username("renamed")
                    .missing_fields({"stale"})
                    .version(1)
                    .build());
    // Reusing the key "k1" replaces the linked record, so the later snapshot shows "changed" and
    // not "pA".
    this->link("k1", linked_record("A", "octocat", "changed", "changed"));
    this->link("k2", linked_record("B", "octocat"));
    this->add_event(record_event("A-2", "A"));
    this->store_notes("octocat", {});
    // The earlier snapshot must own its texts: had it kept views into the store, the writes above
    // could have altered it.
    EXPECT_TRUE(taken == copy);

    api::RecipientSnapshot later = this->existing_snapshot("octocat");
    EXPECT_EQ(later.display_name, "renamed");
    EXPECT_TRUE(later.stale);
    EXPECT_EQ(later.primary_ref, "changed");
    EXPECT_EQ(later.all_event_texts, (Texts{"A-1", "A-2"}));
    // Changing a snapshot changes nothing stored.
    const api::RecipientSnapshot later_copy = later;
    later.recipient_id = "x";
    later.missing_fields.clear();
    later.all_event_texts.clear();
    // front() needs an entry, which is there because the record under "k1" has the secondary ref
    // "changed".
    later.reference_entries.front().value = "x";
    EXPECT_TRUE(this->existing_snapshot("octocat") == later_copy);
}

// Ids match byte for byte: no trimming, no case folding, and no lookup by the stored GitHub id
// "gh-1".
TYPED_TEST_P(SnapshotContract, UnknownIdsAreNotFound) {
    using namespace std::string_view_literals;
    this->write(complete_recipient("octocat"));
    const std::string_view ids[] = {
        "", "Octocat", "octocat ", " octocat", "OCTOCAT", "gh-1", "octo\0cat"sv, "\xff\xfe",
    };
    for (const std::string_view id : ids) {
        // Prints the id with its odd bytes escaped, so a failure can be told apart even for the
        // NUL and the invalid UTF-8.
        SCOPED_TRACE(::testing::PrintToString(std::string(id)));
        const auto got = this->snapshot(id);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, api::ApiErrorKind::NotFound);
        EXPECT_EQ(got.error().message, "recipient " + std::string(id) + " not found");
        // "recipient " and " not found" are ten bytes each. The id with a NUL has eight, so its
        // message must have 28; one cut at the NUL would be shorter.
        EXPECT_EQ(got.error().message.size(), id.size() + 20);
    }
    // The empty id leaves two spaces in a row.
    EXPECT_EQ(this->snapshot("").error().message, "recipient  not found");
}

TYPED_TEST_P(SnapshotContract, HandlesHugeAndMalformedIds) {
    using namespace std::string_literals;
    // 1048576 letters and two more bytes, a NUL and 0xff, make 1048578 bytes that are not valid
    // UTF-8.
    const std::string huge_id = std::string(std::size_t{1} << 20, 'r') + "\0\xff"s;
    const sync::MergedRecipient record =
        RecipientBuilder(complete_recipient(huge_id))
            .discord_username(std::nullopt)
            .missing_fields({std::string(std::size_t{1} << 20, 'm')})
            .build();
    this->write(record);
    // The same text serves as recipient id and as primary ref, so both fields have to carry it
    // whole.
    this->link("k", linked_record("A", huge_id, huge_id));

    const api::RecipientSnapshot s = this->existing_snapshot(huge_id);
    // Comparing inside EXPECT_TRUE keeps a failure from printing texts of a megabyte, as EXPECT_EQ
    // would.
    EXPECT_TRUE(s.recipient_id == huge_id);
    EXPECT_TRUE(s.display_name == huge_id);
    EXPECT_TRUE(s.primary_ref == huge_id);
    EXPECT_TRUE(s.missing_fields == record.missing_fields);

    // Differs from the stored id only by a last byte after the NUL, so a lookup that stops early
    // would find the wrong recipient.
    const std::string unknown = huge_id + "?";
    const auto missing = this->snapshot(unknown);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message == "recipient " + unknown + " not found");
    // The debug form escapes the NUL as \0 and the invalid byte as \x{ff}, while the message
    // itself keeps the raw bytes.
    EXPECT_TRUE(debug_form(missing.error()).ends_with("\\0\\x{ff}? not found\")"));
}

// A new case must be added to this list too: googletest aborts at start-up when a defined case is
// not named here.
REGISTER_TYPED_TEST_SUITE_P(SnapshotContract, ShowsTheStoredMergeOfAnIncompleteRecipient,
                            FallsBackToTheRecipientIdOnlyWhenNameIsAbsent,
                            IsStaleOnlyWithAWholeStaleEntry,
                            ShowsTheDiscrepancyAsStoredNotRecomputed,
                            PicksTheLinkedRecordAndReference, ListsEveryIncludedEventOfTheRecipient,
                            ListsEventsOfASharedIdOnce, SharesNothingWithTheStore,
                            UnknownIdsAreNotFound, HandlesHugeAndMalformedIds);

}  // namespace service::test_inputs
