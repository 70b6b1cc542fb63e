// The repository's contract, run against the in-memory repository, the
// SQLite store and the PostgreSQL store alike: every edge case of the
// repository's own tests, with each case on ids of its own where the
// in-memory tests start a fresh repository. The snapshot API's cases are one
// typed suite of their own (testing/snapshot_suite.hpp), run here over each
// durable store.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/test_seams.hpp>

#include "store_subjects.hpp"
#include "testing/recipient_builder.hpp"
#include "testing/snapshot_suite.hpp"
#include "testing/store_fixture.hpp"

namespace service::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using db::LinkedRecord;
using db::RecipientBundle;
using db::RecordEvent;
using db::VersionConflict;
using Texts = std::vector<std::string>;

// One more than this does not fit in a signed 64-bit integer, which makes it the edge for the
// overflow cases.
constexpr std::int64_t kMaxVersion = std::numeric_limits<std::int64_t>::max();

using test_inputs::linked_record;
using test_inputs::record_event;

// A record whose discord_username names the write it came from.
sync::MergedRecipient recipient(std::string_view id, std::string_view tag = "first",
                                std::int64_t version = 0) {
    return test_inputs::complete_recipient(id, tag, version);
}

// A store's answer comes in an outer result that carries storage failures, around the answer the
// contract is about. The helpers report a storage failure as a test failure and unwrap the rest,
// so the tests deal only with versions, refusals and absent records. The using declarations are
// needed because the base class depends on Subject, and its names would not be found unqualified.
template <typename Subject>
class StoreContract : public test_inputs::OpenedStoreTest<Subject> {
protected:
    using test_inputs::OpenedStoreTest<Subject>::store;
    using test_inputs::OpenedStoreTest<Subject>::link;
    using test_inputs::OpenedStoreTest<Subject>::add_event;

    // Keeps a refusal as the unexpected value, so that tests can compare its two versions.
    std::expected<std::int64_t, VersionConflict> write(sync::MergedRecipient record,
                                                       std::int64_t expected_version) {
        auto written = store().upsert_recipient(std::move(record), expected_version);
        if (!written.has_value()) {
            ADD_FAILURE() << written.error().message;
            // A storage failure has no versions to report, so it comes back as a refusal with
            // zeros. The test has already been marked as failed by then.
            return std::unexpected(VersionConflict{.expected = 0, .actual = 0});
        }
        return *written;
    }

    // For an id that has no record yet. Gives 0 if the write is refused, which no accepted first
    // write returns. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::int64_t store_new(std::string_view id, std::string_view tag = "first") {
        const auto written = write(recipient(id, tag), 0);
        EXPECT_TRUE(written.has_value());
        return written.value_or(0);
    }

    // Nullopt means that no notes were ever stored for the id; an empty vector means that an empty
    // list was stored. A storage failure also gives nullopt, but fails the test as well.
    std::optional<std::vector<sync::ConflictNote>> load_notes(std::string_view id) {
        auto loaded = store().load_conflict_notes(id);
        if (!loaded.has_value()) {
            ADD_FAILURE() << loaded.error().message;
            return std::nullopt;
        }
        return std::move(*loaded);
    }

    // Nullopt when the recipient has no record, even if linked records name it. A storage failure
    // gives nullopt too, after failing the test.
    std::optional<RecipientBundle> bundle(std::string_view id) {
        auto loaded = store().load_recipient_bundle(id);
        if (!loaded.has_value()) {
            ADD_FAILURE() << loaded.error().message;
            return std::nullopt;
        }
        return std::move(*loaded);
    }

    // Sets the version directly, without the check an upsert makes, so tests can reach versions
    // that counting up from 1 never would. Returns false when the id has no record.
    bool set_version(std::string_view id, std::int64_t version) {
        const db::StoreResult<bool> done = db::test_seams::set_stored_version(store(), id, version);
        // The streamed part is evaluated only when the expectation fails, so error() is not read
        // on a result that holds a value.
        EXPECT_TRUE(done.has_value()) << done.error().message;
        return done.value_or(false);
    }

    struct BundleIds {
        std::vector<std::string> linked;
        std::vector<std::string> events;
    };
    // The ids of the recipient's linked records and events, in bundle order.
    std::optional<BundleIds> ids_of(std::string_view id) {
        const std::optional<RecipientBundle> loaded = bundle(id);
        // Passed on as nullopt, so that a missing record is not mistaken for one with two empty
        // lists.
        if (!loaded.has_value()) {
            return std::nullopt;
        }
        BundleIds ids;
        for (const LinkedRecord& entry : loaded->linked) {
            ids.linked.push_back(entry.id);
        }
        for (const RecordEvent& entry : loaded->events) {
            ids.events.push_back(entry.id);
        }
        return ids;
    }

    // Order counts in both comparisons. The ASSERT returns from this helper only, so the calling
    // test goes on after a missing bundle.
    void expect_ids(std::string_view id, const Texts& linked_ids, const Texts& event_ids) {
        const std::optional<BundleIds> ids = ids_of(id);
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(ids->linked, linked_ids);
        EXPECT_EQ(ids->events, event_ids);
    }

    // Two recipients, their linked records under keys unlike their ids, and
    // events: one excluded, one of no linked record.
    void store_two_recipients() {
        store_new("r1");
        store_new("r2");
        link("key-a", linked_record("L1", "r1"));
        link("key-b", linked_record("L2", "r1"));
        link("key-c", linked_record("L3", "r2"));
        add_event("ev-1", record_event("e1", "L1"));
        add_event("ev-2", record_event("e2", "L2"));
        // Excluded, so it stays out of r1's bundle although L1 belongs to r1.
        add_event("ev-3", record_event("e3", "L1", /*included=*/false));
        add_event("ev-4", record_event("e4", "L3"));
        // Names L9, which no linked record has yet. ReplacementsKeepTheJoiningOrder later renames
        // L1 to L9 and expects this event to appear.
        add_event("ev-5", record_event("e5", "L9"));
        // Added last, yet listed before e2, because a bundle groups events by linked record and L1
        // comes before L2.
        add_event("ev-6", record_event("e6", "L1"));
    }
};

TYPED_TEST_SUITE(StoreContract, AllSubjects, SubjectNames);

// One step of a versioning case. Whether it is accepted depends on expected alone; carried is set
// to other values to show that the store ignores it.
struct Write {
    std::int64_t expected;
    std::int64_t carried;  // version left in the record by the caller
    bool accepted;
    std::int64_t version;  // the new version, or the stored one on a refusal
};

// The array has room for three writes, and count tells how many of them the case uses; the rest
// are zeroed and must not be run.
struct VersioningCase {
    std::string_view name;
    Write writes[3];
    std::size_t count;
};

// A first write is accepted whatever version it names and stores 1; a later one must name the
// stored version exactly. In the last case 0 stores 1, then 2 is refused and leaves 1, then 1 is
// accepted and stores 2.
constexpr VersioningCase kVersioningCases[] = {
    {"first write expecting 0", {{0, 0, true, 1}}, 1},
    {"first write expecting 5", {{5, 0, true, 1}}, 1},
    {"first write expecting -3", {{-3, 0, true, 1}}, 1},
    {"first write expecting the largest version", {{kMaxVersion, 0, true, 1}}, 1},
    {"first write carrying version 42", {{0, 42, true, 1}}, 1},
    {"writes naming the stored version", {{0, 0, true, 1}, {1, 0, true, 2}, {2, 99, true, 3}}, 3},
    {"expected version behind", {{0, 0, true, 1}, {0, 0, false, 1}}, 2},
    {"expected version ahead", {{0, 0, true, 1}, {7, 0, false, 1}}, 2},
    {"version in the record is not the expected one", {{0, 0, true, 1}, {0, 1, false, 1}}, 2},
    {"refused, then accepted", {{0, 0, true, 1}, {2, 0, false, 1}, {1, 0, true, 2}}, 3},
};

TYPED_TEST(StoreContract, AcceptsOnlyWritesNamingTheStoredVersion) {
    int case_number = 0;
    for (const VersioningCase& c : kVersioningCases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so each needs an id without a record for its first write to
        // be a first write.
        const std::string id = "octocat-" + std::to_string(case_number++);
        std::string stored_tag;
        for (std::size_t i = 0; i < c.count; ++i) {
            const Write& write = c.writes[i];
            SCOPED_TRACE(i);
            const std::string tag = "write " + std::to_string(i);
            // The local variable write hides the helper of that name, so the call has to go
            // through this.
            const auto result = this->write(recipient(id, tag, write.carried), write.expected);
            if (write.accepted) {
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(*result, write.version);
                // Moves on only with an accepted write. After a refusal the check below therefore
                // still expects the text of the last accepted one, which shows that the refused
                // record left nothing behind.
                stored_tag = tag;
            } else {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error(),
                          (VersionConflict{.expected = write.expected, .actual = write.version}));
            }
            const std::optional<RecipientBundle> loaded = this->bundle(id);
            ASSERT_TRUE(loaded.has_value());
            // The record must read back with the version the store assigned, not the carried one:
            // the write that carries 99 reads back as 3.
            EXPECT_EQ(loaded->record, recipient(id, stored_tag, write.version));
        }
    }
}

TYPED_TEST(StoreContract, AcceptedWriteReplacesTheWholeRecord) {
    this->store_new("octocat");
    sync::MergedRecipient replacement = recipient("octocat", "second");
    // Fields the first write filled are emptied here, so a store that updated only the fields
    // present would be caught with old values.
    replacement.github_id = std::nullopt;
    replacement.discord_username = std::nullopt;
    replacement.missing_fields.clear();
    replacement.discrepancy = {};
    replacement.overrides = {};
    replacement.extra_list_1.clear();
    // The empty string is an entry of its own and must survive beside "x".
    replacement.extra_list_2 = {"", "x"};

    ASSERT_EQ(this->write(replacement, 1), 2);
    // The replacement was sent with version 0 in it; the stored record carries the version the
    // write returned.
    replacement.version = 2;
    EXPECT_EQ(this->bundle("octocat")->record, replacement);
}

TYPED_TEST(StoreContract, IdsAreComparedByteForByte) {
    // The ids differ only in case, spaces or bytes that text handling may drop. The sv suffix
    // keeps the embedded NUL: without it the view would stop there and repeat "octo". The last id
    // is not valid UTF-8.
    const std::string_view ids[] = {
        "octocat", "Octocat", "octocat ", " octocat", "", "octo\0cat"sv, "octo", "\xff\xfe",
    };
    for (const std::string_view id : ids) {
        SCOPED_TRACE(id);
        // If two ids were treated as one, the second write would name 0 against a stored 1 and be
        // refused.
        EXPECT_EQ(this->store_new(id, id), 1);
    }
    // Read back only after all the writes, so a later id that overwrote an earlier one would show.
    for (const std::string_view id : ids) {
        SCOPED_TRACE(id);
        const std::optional<RecipientBundle> loaded = this->bundle(id);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->record.recipient_id, id);
        EXPECT_EQ(loaded->record.discord_username, id);
        EXPECT_EQ(loaded->record.version, 1);
    }
    // Five bytes, between the stored "octo" and "octo\0cat", and equal to neither.
    EXPECT_FALSE(this->bundle("octo\0"sv).has_value());
    EXPECT_FALSE(this->bundle("OCTOCAT").has_value());
}

TYPED_TEST(StoreContract, StoredNotesAreReplacedNeverMerged) {
    const sync::ConflictNote first{.recipient_id = "octocat",
                                   .field = "discord_username",
                                   .incoming_value = "a",
                                   .existing_value = "",
                                   .message = "first"};
    sync::ConflictNote second = first;
    // The s suffix keeps the trailing NUL, making a message of seven characters that must come
    // back whole.
    second.message = "second\0"s;
    sync::ConflictNote third = first;
    // An absent value, where the first note has an empty existing_value; the two must stay
    // distinct in the store.
    third.incoming_value = std::nullopt;
    third.message = "third";

    EXPECT_FALSE(this->load_notes("octocat").has_value());
    this->store_notes("octocat", {first, second});
    EXPECT_EQ(this->load_notes("octocat"), (std::vector<sync::ConflictNote>{first, second}));
    this->store_notes("octocat", {third});
    EXPECT_EQ(this->load_notes("octocat"), std::vector<sync::ConflictNote>{third});
    // Storing an empty list replaces the notes but does not remove the entry, so the load below
    // gives an empty vector and not nullopt.
    this->store_notes("octocat", {});
    EXPECT_EQ(this->load_notes("octocat"), std::vector<sync::ConflictNote>{});
    EXPECT_FALSE(this->load_notes("Octocat").has_value());
}

TYPED_TEST(StoreContract, NotesNeedNoRecipientAndDoNotCreateOne) {
    this->store_notes("ghost", {});
    EXPECT_TRUE(this->load_notes("ghost").has_value());
    EXPECT_FALSE(this->bundle("ghost").has_value());
    // Accepted although it names 3, and numbered 1: the notes have not given the id a stored
    // version.
    EXPECT_EQ(this->write(recipient("ghost"), 3), 1);
}

TYPED_TEST(StoreContract, BundleWithoutLinkedRecordsHoldsTheRecordOnly) {
    this->store_new("octocat");
    // The recipient's bundle must leave out this record and, with it, the event that names L1.
    this->link("key", linked_record("L1", "someone-else"));
    this->add_event("ev", record_event("e1", "L1"));

    const std::optional<RecipientBundle> loaded = this->bundle("octocat");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->record, recipient("octocat", "first", 1));
    EXPECT_TRUE(loaded->linked.empty());
    EXPECT_TRUE(loaded->events.empty());
}

TYPED_TEST(StoreContract, UnknownRecipientHasNoBundleEvenWithLinkedRecords) {
    this->link("key", linked_record("L1", "octocat"));
    this->add_event("ev", record_event("e1", "L1"));
    EXPECT_FALSE(this->bundle("octocat").has_value());
    EXPECT_FALSE(this->bundle("").has_value());
}

TYPED_TEST(StoreContract, BundleHoldsOwnRecordsAndTheirIncludedEvents) {
    this->store_two_recipients();
    // Linked records come in the order they joined, and events follow that order first and their
    // own second: e1 and e6 for L1, then e2 for L2.
    this->expect_ids("r1", {"L1", "L2"}, {"e1", "e6", "e2"});
    this->expect_ids("r2", {"L3"}, {"e4"});

    const std::optional<RecipientBundle> loaded = this->bundle("r1");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->linked[0], linked_record("L1", "r1"));
    EXPECT_EQ(loaded->events[0], record_event("e1", "L1"));
}

TYPED_TEST(StoreContract, EventsOfASharedIdAreListedOnce) {
    this->store_two_recipients();
    // A second key with the same id and recipient but another reference. Both records are listed,
    // while L1's events appear once, at its first place.
    this->link("key-twin", linked_record("L1", "r1", "p"));
    this->expect_ids("r1", {"L1", "L2", "L1"}, {"e1", "e6", "e2"});
}

TYPED_TEST(StoreContract, ReplacementsKeepTheJoiningOrder) {
    this->store_two_recipients();
    {
        SCOPED_TRACE("linked record moved to another recipient");
        // Events name a linked record and not a recipient, so e2 moves with L2. In r2 both come
        // after L3 and e4, which were there first.
        this->link("key-b", linked_record("L2", "r2"));
        this->expect_ids("r1", {"L1"}, {"e1", "e6"});
        this->expect_ids("r2", {"L3", "L2"}, {"e4", "e2"});
    }
    {
        SCOPED_TRACE("moved back: it joins at the end");
        // Leaving and returning counts as joining anew. L1 is alone in r1 at this point, and L2
        // then comes back behind it.
        this->link("key-a", linked_record("L1", "r2"));
        this->link("key-a", linked_record("L1", "r1"));
        this->expect_ids("r1", {"L1"}, {"e1", "e6"});
        this->expect_ids("r2", {"L3", "L2"}, {"e4", "e2"});
        this->link("key-b", linked_record("L2", "r1"));
        this->expect_ids("r1", {"L1", "L2"}, {"e1", "e6", "e2"});
    }
    {
        SCOPED_TRACE("replaced within its recipient: keeps its place");
        LinkedRecord renamed = linked_record("L9", "r1");
        renamed.labels = {"new"};
        // Same key and same recipient, so the first place is kept. The new id drops e1 and e6,
        // which name L1, and brings in e5, which has named L9 since the start.
        this->link("key-a", renamed);
        this->expect_ids("r1", {"L9", "L2"}, {"e5", "e2"});
        EXPECT_EQ(this->bundle("r1")->linked.front(), renamed);
    }
    {
        SCOPED_TRACE("event moved to another linked record");
        // The replaced event leaves L9 and joins L3 behind e4.
        this->add_event("ev-5", record_event("e5", "L3"));
        this->expect_ids("r1", {"L9", "L2"}, {"e2"});
        this->expect_ids("r2", {"L3"}, {"e4", "e5"});
    }
    {
        SCOPED_TRACE("event included, then excluded");
        // Until now e3 was excluded and named L1; it joins L2's events behind e2.
        this->add_event("ev-3", record_event("e3", "L2"));
        this->expect_ids("r1", {"L9", "L2"}, {"e2", "e3"});
        this->add_event("ev-2", record_event("e2", "L2", /*included=*/false));
        this->expect_ids("r1", {"L9", "L2"}, {"e3"});
    }
    {
        SCOPED_TRACE("linked record moved to a recipient without a record");
        // The move needs no record for r3: the bundle is absent until store_new, and then shows L2
        // with e3 at once. In r1, L9 is left without events, since e5 now names L3.
        this->link("key-b", linked_record("L2", "r3"));
        this->expect_ids("r1", {"L9"}, {});
        EXPECT_FALSE(this->ids_of("r3").has_value());
        this->store_new("r3");
        this->expect_ids("r3", {"L2"}, {"e3"});
    }
}

TYPED_TEST(StoreContract, BundleIsAnIndependentCopy) {
    this->store_two_recipients();
    std::optional<RecipientBundle> loaded = this->bundle("r1");
    ASSERT_TRUE(loaded.has_value());
    const RecipientBundle original = *loaded;
    // These edits touch the record, both lists and nested values, so a bundle that shared any of
    // them with the store would change the second read.
    loaded->record.discord_username->assign("changed");
    loaded->record.missing_fields.emplace_back("changed");
    loaded->linked[0].id = "changed";
    loaded->linked[0].labels.emplace_back("changed");
    loaded->events[0].text = "changed";
    loaded->events.clear();

    EXPECT_EQ(this->bundle("r1"), original);
}

TYPED_TEST(StoreContract, WriteThatWouldOverflowIsAbandoned) {
    this->store_new("octocat");
    ASSERT_TRUE(this->set_version("octocat", kMaxVersion));

    // The store is called directly because the outcome is an exception and not a result that
    // write() could unwrap. The version named is the stored one, so this is no refusal: it is the
    // increment that cannot be done.
    EXPECT_THROW((void)this->store().upsert_recipient(recipient("octocat", "second"), kMaxVersion),
                 std::overflow_error);
    // Both the text and the version are those from before the attempt.
    EXPECT_EQ(this->bundle("octocat")->record, recipient("octocat", "first", kMaxVersion));
    // A refusal is still a refusal at that version, and the store still
    // answers after the exception.
    const auto refused = this->write(recipient("octocat"), 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (VersionConflict{.expected = 1, .actual = kMaxVersion}));
}

TYPED_TEST(StoreContract, LastVersionBeforeOverflowIsReachable) {
    this->store_new("octocat");
    ASSERT_TRUE(this->set_version("octocat", kMaxVersion - 1));
    // Naming the largest version less one is accepted and yields the largest itself; only the step
    // after that overflows.
    EXPECT_EQ(this->write(recipient("octocat", "second"), kMaxVersion - 1), kMaxVersion);
    EXPECT_EQ(this->bundle("octocat")->record, recipient("octocat", "second", kMaxVersion));
}

TYPED_TEST(StoreContract, NegativeStoredVersionsAreVersionsLikeAnyOther) {
    this->store_new("octocat");
    ASSERT_TRUE(this->set_version("octocat", std::numeric_limits<std::int64_t>::min()));
    // Stored versions are matched by equality and raised by one, so the smallest value gets no
    // special treatment for its sign.
    EXPECT_EQ(this->write(recipient("octocat", "second"), std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min() + 1);
}

TYPED_TEST(StoreContract, VersionSeamNeedsAStoredRecord) {
    // The seam reports false and must not create the record, which the second check confirms.
    EXPECT_FALSE(this->set_version("octocat", 5));
    EXPECT_FALSE(this->bundle("octocat").has_value());
}

TYPED_TEST(StoreContract, HandlesMebibyteTexts) {
    const std::string big_id(std::size_t{1} << 20, 'r');
    // NUL bytes with a final 0xff, 1048577 bytes in all. Code that took it for a C string would
    // see it as empty, and 0xff never occurs in valid UTF-8.
    const std::string big_text = std::string(std::size_t{1} << 20, '\0') + "\xff";
    sync::MergedRecipient record = recipient(big_id, big_text);
    record.missing_fields = {big_text};
    ASSERT_EQ(this->write(record, 0), 1);

    LinkedRecord big_linked = linked_record(big_text, big_id);
    big_linked.primary_ref = big_text;
    // The key, the linked record's id and the recipient id it names are all this long, so lookups
    // are tested as well as stored values.
    this->link(big_text, big_linked);
    this->add_event(big_id, record_event(big_id, big_text));

    const std::optional<RecipientBundle> loaded = this->bundle(big_id);
    ASSERT_TRUE(loaded.has_value());
    record.version = 1;
    // Compared inside EXPECT_TRUE, so a failure does not print both mebibyte values as EXPECT_EQ
    // would.
    EXPECT_TRUE(loaded->record == record);
    ASSERT_EQ(loaded->linked.size(), 1u);
    EXPECT_TRUE(loaded->linked.front() == big_linked);
    ASSERT_EQ(loaded->events.size(), 1u);
    EXPECT_EQ(loaded->events.front().text.size(), big_id.size());
}

// Random replacements of linked records and events, applied alike to the
// store and to an in-memory repository, whose own tests check its reads
// against a plain scan: the store must read exactly as it does.
TYPED_TEST(StoreContract, ReadsLikeTheRepositoryAfterRandomReplacements) {
    // The last recipient never gets a record, so linked records moved to it drop out of view until
    // they are moved again.
    constexpr std::string_view kRecipients[] = {"r0", "r1", "r2", "unstored"};
    // The last id is given to events only, which makes some events belong to no linked record.
    constexpr std::string_view kLinkedIds[] = {"L0", "L1", "L2", "L3", "L4", "none"};
    // The fixed seed repeats the same draws on each run of a build, so a failure at a given step
    // can be reproduced.
    std::mt19937 rng(301);
    const auto pick = [&rng](std::size_t count) { return static_cast<std::size_t>(rng()) % count; };

    db::RecipientRepository reference;
    for (std::size_t i = 0; i < 3; ++i) {
        this->store_new(kRecipients[i]);
        ASSERT_TRUE(reference.upsert_recipient(recipient(kRecipients[i]), 0).has_value());
    }
    for (std::int64_t step = 0; step < 1500; ++step) {
        if (pick(2) == 0) {
            // Only 16 keys for hundreds of writes, so most writes replace a record, and with five
            // ids several keys often share one.
            const std::string key = "lk" + std::to_string(pick(16));
            LinkedRecord record =
                linked_record(kLinkedIds[pick(std::size(kLinkedIds) - 1)], kRecipients[pick(4)]);
            if (pick(2) == 0) {
                record.primary_ref = "p" + std::to_string(step);
            }
            // The step number marks the write, so a stale copy left after a replacement differs
            // from the reference.
            record.stamp = step;
            this->link(key, record);
            reference.upsert_linked_record(key, record);
        } else {
            const std::string key = "ev" + std::to_string(pick(40));
            // About two events in three are included; replacing a key can also switch it between
            // the two states.
            RecordEvent value = record_event(key, kLinkedIds[pick(std::size(kLinkedIds))],
                                             /*included=*/pick(3) != 0);
            value.text = "t" + std::to_string(step);
            value.stamp = step;
            this->add_event(key, value);
            reference.upsert_record_event(key, value);
        }
        // Reads are compared at steps 0, 25, 50 and so on, which makes 60 rounds over the four
        // recipients.
        if (step % 25 != 0) {
            continue;
        }
        for (const std::string_view id : kRecipients) {
            SCOPED_TRACE(::testing::Message() << "step " << step << ", recipient " << id);
            // For "unstored" both sides must be empty. The ASSERT stops at the first difference,
            // because later steps would build on stores that already disagree.
            ASSERT_EQ(this->bundle(id), reference.load_recipient_bundle(id));
        }
    }
}

}  // namespace
}  // namespace service::testing

// The snapshot API's cases over each durable store (the library's own tests
// run them over the repository).
namespace service::test_inputs {
// Placed in the namespace of the suite, because the macro uses names that the suite's registration
// defines there.
INSTANTIATE_TYPED_TEST_SUITE_P(Store, SnapshotContract, testing::DurableSubjects,
                               testing::SubjectNames);
}  // namespace service::test_inputs
