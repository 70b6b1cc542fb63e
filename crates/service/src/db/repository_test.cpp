/*
 * Checks that RecipientRepository versions its records, keeps notes, and gathers a recipient's
 * linked records and events in joining order. Small builders make the inputs, and the fixtures
 * give each of their tests a new repository to fill. The index tests go further: they send the
 * same writes to a repository and to a reference that scans plain maps, then require equal reads
 * from both. The version at the upper limit is reached through a test seam, which sets the stored
 * number directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/repository.hpp>
#include <service/db/test_seams.hpp>

#include "testing/recipient_builder.hpp"

namespace service::db {
namespace {

using namespace std::string_view_literals;

// The one input for which next_version has no successor. The overflow tests put the stored version
// here or one below.
constexpr std::int64_t kMaxVersion = std::numeric_limits<std::int64_t>::max();

// A record whose discord_username names the write it came from, so a test can
// tell which of several writes is stored.
sync::MergedRecipient recipient(std::string_view id, std::string_view tag = "first",
                                std::int64_t version = 0) {
    // The default version of 0 suits inputs, as an accepted write overwrites whatever the caller
    // left in the record. An expected record must instead name the version that the write
    // produced.
    return test_inputs::complete_recipient(id, tag, version);
}

// Fields not named by the arguments get fixed values, so two calls with the same arguments compare
// equal and a test can build its expected value with a second call.
LinkedRecord linked(std::string_view id, std::string_view recipient_id) {
    return LinkedRecord{
        .id = std::string(id),
        .recipient_id = std::string(recipient_id),
        .primary_ref = std::nullopt,
        .secondary_ref = std::nullopt,
        .labels = {},
        .stamp = 0,
    };
}

// An event whose id and text are both `id`.
RecordEvent event(std::string_view id, std::string_view record_id, bool included = true) {
    // Events are included unless a test says otherwise. Replacing an excluded event through this
    // helper without the last argument therefore also includes it.
    return RecordEvent{
        .id = std::string(id),
        .record_id = std::string(record_id),
        .text = std::string(id),
        .first_detail = std::nullopt,
        .second_detail = std::nullopt,
        .included = included,
        .stamp = 0,
    };
}

// GoogleTest constructs a new fixture object for each test, so nothing stored by one test is there
// for the next.
class RepositoryTest : public ::testing::Test {
protected:
    // Meant for an id that is not stored yet: a first write is accepted whatever version it
    // expects, and returns 1. A second call for the same id expects 0 against a stored 1, so it is
    // refused and fails the test.
    std::int64_t store(std::string_view id, std::string_view tag = "first") {
        const auto written = repository_.upsert_recipient(recipient(id, tag), 0);
        EXPECT_TRUE(written.has_value());
        // A refusal becomes 0, which no accepted first write returns, so a caller that compares
        // the result with 1 fails too.
        return written.value_or(0);
    }

    // The ids of the recipient's linked records and of its events, in bundle
    // order; nothing when the recipient has no record.
    struct BundleIds {
        // Ids repeat here when several linked records of the recipient share one.
        std::vector<std::string> linked;
        std::vector<std::string> events;
        bool operator==(const BundleIds&) const = default;
    };
    // Reduces a bundle to its ids, so that membership and order can be compared with short
    // literals. A missing recipient stays distinct from one whose lists are both empty.
    std::optional<BundleIds> ids_of(std::string_view id) const {
        const std::optional<RecipientBundle> bundle = repository_.load_recipient_bundle(id);
        if (!bundle.has_value()) {
            return std::nullopt;
        }
        BundleIds ids;
        for (const LinkedRecord& entry : bundle->linked) {
            ids.linked.push_back(entry.id);
        }
        for (const RecordEvent& entry : bundle->events) {
            ids.events.push_back(entry.id);
        }
        return ids;
    }

    // Both lists are compared in order, so an entry at the wrong place fails just as a missing one
    // does.
    void expect_ids(std::string_view id, const std::vector<std::string>& linked_ids,
                    const std::vector<std::string>& event_ids) const {
        const std::optional<BundleIds> ids = ids_of(id);
        // A failed ASSERT leaves this helper but not the test that called it. It has to come
        // before the lines that read through `ids`.
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(ids->linked, linked_ids);
        EXPECT_EQ(ids->events, event_ids);
    }

    RecipientRepository repository_;
};

// One call to upsert_recipient and its outcome. The expected and carried versions are separate
// because only the first decides whether the write is accepted.
struct Write {
    std::int64_t expected;
    std::int64_t carried;  // version left in the record by the caller
    bool accepted;
    // For a refusal this is what VersionConflict::actual must hold.
    std::int64_t version;  // the new version, or the stored one on a refusal
};

struct VersioningCase {
    std::string_view name;
    Write writes[3];
    // How many of the three slots are in use. The rest are zero-filled by the initializer and must
    // not be run as writes.
    std::size_t count;
};

// In the last case the first write stores version 1, the second expects 2 and is refused with 1
// still stored, and the third expects 1 and gets 2. A refusal thus uses up no version number.
constexpr VersioningCase kVersioningCases[] = {
    {"first write expecting 0", {{0, 0, true, 1}}, 1},
    {"first write expecting 5", {{5, 0, true, 1}}, 1},
    {"first write expecting -3", {{-3, 0, true, 1}}, 1},
    {"first write carrying version 42", {{0, 42, true, 1}}, 1},
    {"writes naming the stored version", {{0, 0, true, 1}, {1, 0, true, 2}, {2, 99, true, 3}}, 3},
    {"expected version behind", {{0, 0, true, 1}, {0, 0, false, 1}}, 2},
    {"expected version ahead", {{0, 0, true, 1}, {7, 0, false, 1}}, 2},
    {"version in the record is not the expected one", {{0, 0, true, 1}, {0, 1, false, 1}}, 2},
    {"refused, then accepted", {{0, 0, true, 1}, {2, 0, false, 1}, {1, 0, true, 2}}, 3},
};

// Each case starts from an empty repository, so its first write meets no stored version and is
// accepted even when it expects 5 or -3.
TEST(RecipientRepositoryVersioning, AcceptsOnlyWritesNamingTheStoredVersion) {
    for (const VersioningCase& c : kVersioningCases) {
        SCOPED_TRACE(c.name);
        RecipientRepository repository;
        std::string stored_tag;
        for (std::size_t i = 0; i < c.count; ++i) {
            const Write& write = c.writes[i];
            SCOPED_TRACE(i);
            const std::string tag = "write " + std::to_string(i);
            const auto result = repository.upsert_recipient(
                recipient("octocat", tag, write.carried), write.expected);
            if (write.accepted) {
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(*result, write.version);
                // Moves on with accepted writes only. After a refusal it still names the earlier
                // write, so the read below also shows that the refused record left no trace.
                stored_tag = tag;
            } else {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error(),
                          (VersionConflict{.expected = write.expected, .actual = write.version}));
            }
            const std::optional<RecipientBundle> bundle =
                repository.load_recipient_bundle("octocat");
            ASSERT_TRUE(bundle.has_value());
            // Compares the whole record, including the version that the repository assigned in
            // place of the carried one.
            EXPECT_EQ(bundle->record, recipient("octocat", stored_tag, write.version));
        }
    }
}

// The second record has fields emptied that the first may have filled, so a write that merged
// instead of replacing would leave old values behind.
TEST_F(RepositoryTest, AcceptedWriteReplacesTheWholeRecord) {
    store("octocat");
    sync::MergedRecipient replacement = recipient("octocat", "second");
    replacement.github_id = std::nullopt;
    replacement.discord_username = std::nullopt;
    replacement.missing_fields.clear();
    replacement.discrepancy = {};
    replacement.overrides = {};
    replacement.extra_list_1.clear();

    ASSERT_EQ(repository_.upsert_recipient(replacement, 1), 2);
    // The repository took its own copy and set the version there, so the local record has to be
    // brought up to 2 before it can be compared.
    replacement.version = 2;
    EXPECT_EQ(repository_.load_recipient_bundle("octocat")->record, replacement);
}

TEST_F(RepositoryTest, IdsAreComparedByteForByte) {
    // The sv suffix keeps the bytes after an embedded null. Without it \"octo\\0cat\" would end at
    // four bytes and collide with \"octo\", whose store would then be refused.
    const std::string_view ids[] = {
        "octocat", "Octocat", "octocat ", " octocat", "", "octo\0cat"sv, "octo", "\xff\xfe",
    };
    for (const std::string_view id : ids) {
        SCOPED_TRACE(id);
        // A result of 1 means that the id was new, so no two of these ids share a record. The id
        // doubles as the tag, which lets the second loop tell the records apart.
        EXPECT_EQ(store(id, id), 1);
    }
    for (const std::string_view id : ids) {
        SCOPED_TRACE(id);
        const std::optional<RecipientBundle> bundle = repository_.load_recipient_bundle(id);
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(bundle->record.recipient_id, id);
        EXPECT_EQ(bundle->record.discord_username, id);
        EXPECT_EQ(bundle->record.version, 1);
    }
    // Five bytes, the last of them null: longer than \"octo\" and shorter than \"octo\\0cat\", so
    // it must match neither.
    EXPECT_FALSE(repository_.load_recipient_bundle("octo\0"sv).has_value());
    EXPECT_FALSE(repository_.load_recipient_bundle("OCTOCAT").has_value());
}

// Two notes, then one, then none: each call replaces the list as a whole, so the result is the
// last list and not a sum of them.
TEST_F(RepositoryTest, StoredNotesAreReplacedNeverMerged) {
    const sync::ConflictNote first{.recipient_id = "octocat",
                                   .field = "discord_username",
                                   .incoming_value = "a",
                                   .existing_value = "b",
                                   .message = "first"};
    sync::ConflictNote second = first;
    second.message = "second";
    sync::ConflictNote third = first;
    third.incoming_value = std::nullopt;
    third.message = "third";

    EXPECT_FALSE(repository_.load_conflict_notes("octocat").has_value());
    repository_.store_conflict_notes("octocat", {first, second});
    EXPECT_EQ(repository_.load_conflict_notes("octocat"),
              (std::vector<sync::ConflictNote>{first, second}));
    repository_.store_conflict_notes("octocat", {third});
    EXPECT_EQ(repository_.load_conflict_notes("octocat"), std::vector<sync::ConflictNote>{third});
    // Storing an empty list is not a removal. The id stays known and loads as an empty list, while
    // an id without stored notes loads as nullopt.
    repository_.store_conflict_notes("octocat", {});
    EXPECT_EQ(repository_.load_conflict_notes("octocat"), std::vector<sync::ConflictNote>{});
    EXPECT_FALSE(repository_.load_conflict_notes("Octocat").has_value());
}

// Notes are held in a table of their own, apart from the recipients' records.
TEST_F(RepositoryTest, NotesNeedNoRecipientAndDoNotCreateOne) {
    repository_.store_conflict_notes("ghost", {});
    EXPECT_TRUE(repository_.load_conflict_notes("ghost").has_value());
    EXPECT_FALSE(repository_.load_recipient_bundle("ghost").has_value());
    // Expecting 3 is accepted with version 1, which happens only when no record is stored. The
    // notes therefore did not create one.
    EXPECT_EQ(repository_.upsert_recipient(recipient("ghost"), 3), 1);
}

// The event hangs on a linked record of another recipient. It may reach a bundle only through a
// linked record that the recipient owns.
TEST_F(RepositoryTest, BundleWithoutLinkedRecordsHoldsTheRecordOnly) {
    store("octocat");
    repository_.upsert_linked_record("key", linked("L1", "someone-else"));
    repository_.upsert_record_event("ev", event("e1", "L1"));

    const std::optional<RecipientBundle> bundle = repository_.load_recipient_bundle("octocat");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->record, recipient("octocat", "first", 1));
    EXPECT_TRUE(bundle->linked.empty());
    EXPECT_TRUE(bundle->events.empty());
}

// The linked record is indexed under its recipient id even though no such record exists. The read
// looks for the recipient's own record first and stops there.
TEST_F(RepositoryTest, UnknownRecipientHasNoBundleEvenWithLinkedRecords) {
    repository_.upsert_linked_record("key", linked("L1", "octocat"));
    repository_.upsert_record_event("ev", event("e1", "L1"));
    EXPECT_FALSE(repository_.load_recipient_bundle("octocat").has_value());
    EXPECT_FALSE(repository_.load_recipient_bundle("").has_value());
}

// Two recipients; keys never equal the records' ids.
class LinkedRecordsTest : public RepositoryTest {
protected:
    // By linked id the events are e1, e3 and e6 for L1, e2 for L2 and e4 for L3. Event e3 is
    // stored but excluded, and e5 names L9, which no linked record carries yet. The order of these
    // writes fixes the order that the tests below expect.
    void SetUp() override {
        store("r1");
        store("r2");
        repository_.upsert_linked_record("key-a", linked("L1", "r1"));
        repository_.upsert_linked_record("key-b", linked("L2", "r1"));
        repository_.upsert_linked_record("key-c", linked("L3", "r2"));
        repository_.upsert_record_event("ev-1", event("e1", "L1"));
        repository_.upsert_record_event("ev-2", event("e2", "L2"));
        repository_.upsert_record_event("ev-3", event("e3", "L1", /*included=*/false));
        repository_.upsert_record_event("ev-4", event("e4", "L3"));
        repository_.upsert_record_event("ev-5", event("e5", "L9"));
        repository_.upsert_record_event("ev-6", event("e6", "L1"));
    }
};

TEST_F(LinkedRecordsTest, BundleHoldsOwnRecordsAndTheirIncludedEvents) {
    // Events are grouped by linked record before they follow their own joining order, so e6
    // precedes e2 although it was written later. The excluded e3 is left out.
    expect_ids("r1", {"L1", "L2"}, {"e1", "e6", "e2"});
    expect_ids("r2", {"L3"}, {"e4"});

    const std::optional<RecipientBundle> bundle = repository_.load_recipient_bundle("r1");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->linked[0], linked("L1", "r1"));
    EXPECT_EQ(bundle->events[0], event("e1", "L1"));
}

// Two keys may hold linked records with the same id. Both are listed, but they lead to the same
// event list, which is read once, at the place of the first.
TEST_F(LinkedRecordsTest, EventsOfASharedIdAreListedOnce) {
    LinkedRecord twin = linked("L1", "r1");
    twin.primary_ref = "p";
    repository_.upsert_linked_record("key-twin", twin);
    expect_ids("r1", {"L1", "L2", "L1"}, {"e1", "e6", "e2"});
}

// The blocks build on one another: each starts from the state that the block before it left, so
// their order matters.
TEST_F(LinkedRecordsTest, ReplacementsKeepTheIndexesExact) {
    {
        SCOPED_TRACE("linked record moved to another recipient");
        // Only the linked record is written. Its event e2 follows it to r2 because events are
        // looked up by the linked record's id at read time.
        repository_.upsert_linked_record("key-b", linked("L2", "r2"));
        expect_ids("r1", {"L1"}, {"e1", "e6"});
        expect_ids("r2", {"L3", "L2"}, {"e4", "e2"});
    }
    {
        SCOPED_TRACE("moved back: it joins at the end");
        // Takes the last entry out of r1's list, so that list is dropped from the index, and the
        // next write has to create it again.
        repository_.upsert_linked_record("key-a", linked("L1", "r2"));
        repository_.upsert_linked_record("key-a", linked("L1", "r1"));
        expect_ids("r1", {"L1"}, {"e1", "e6"});
        expect_ids("r2", {"L3", "L2"}, {"e4", "e2"});
        // This leaves r2's list with one entry in three slots, more empty than full, so it is
        // closed up. L3 must still be found afterwards.
        repository_.upsert_linked_record("key-b", linked("L2", "r1"));
        expect_ids("r1", {"L1", "L2"}, {"e1", "e6", "e2"});
    }
    {
        SCOPED_TRACE("replaced within its recipient: keeps its place");
        // The key and the owner stay while the id changes from L1 to L9. The entry keeps its place
        // in r1's list, loses e1 and e6, and gains e5, which has named L9 from the start.
        LinkedRecord renamed = linked("L9", "r1");
        renamed.labels = {"new"};
        repository_.upsert_linked_record("key-a", renamed);
        expect_ids("r1", {"L9", "L2"}, {"e5", "e2"});
        EXPECT_EQ(repository_.load_recipient_bundle("r1")->linked.front(), renamed);
    }
    {
        SCOPED_TRACE("event moved to another linked record");
        // Changing record_id moves the event to the end of L3's list, after e4.
        repository_.upsert_record_event("ev-5", event("e5", "L3"));
        expect_ids("r1", {"L9", "L2"}, {"e2"});
        expect_ids("r2", {"L3"}, {"e4", "e5"});
    }
    {
        SCOPED_TRACE("event included, then excluded");
        // One write both moves e3 from L1 to L2 and includes it, since the helper's default
        // applies.
        repository_.upsert_record_event("ev-3", event("e3", "L2"));
        expect_ids("r1", {"L9", "L2"}, {"e2", "e3"});
        // The record_id is unchanged, so e2 keeps its slot in L2's list and is skipped when the
        // list is read.
        repository_.upsert_record_event("ev-2", event("e2", "L2", /*included=*/false));
        expect_ids("r1", {"L9", "L2"}, {"e3"});
    }
    {
        SCOPED_TRACE("linked record moved to a recipient without a record");
        repository_.upsert_linked_record("key-b", linked("L2", "r3"));
        expect_ids("r1", {"L9"}, {});
        EXPECT_FALSE(ids_of("r3").has_value());
        // The index already lists L2 under r3, so storing the record is enough to bring L2 and its
        // event into view.
        store("r3");
        expect_ids("r3", {"L2"}, {"e3"});
    }
}

// Changes nested strings and lists as well as the outer ones, since a shallow copy would pass a
// test that only cleared the vectors.
TEST_F(LinkedRecordsTest, BundleIsAnIndependentCopy) {
    std::optional<RecipientBundle> bundle = repository_.load_recipient_bundle("r1");
    ASSERT_TRUE(bundle.has_value());
    const RecipientBundle original = *bundle;
    bundle->record.discord_username->assign("changed");
    bundle->record.missing_fields.emplace_back("changed");
    bundle->linked[0].id = "changed";
    bundle->linked[0].labels.emplace_back("changed");
    bundle->events[0].text = "changed";
    bundle->events.clear();

    EXPECT_EQ(repository_.load_recipient_bundle("r1"), original);
}

// The changes go to the copy alone. An index that still pointed into the source's tables would
// show up as a changed original or as old values in the copy.
TEST_F(LinkedRecordsTest, CopiedRepositoryIsIndependent) {
    RecipientRepository copy = repository_;
    copy.upsert_linked_record("key-b", linked("L2", "r2"));
    copy.upsert_record_event("ev-1", event("e1", "L2"));

    expect_ids("r1", {"L1", "L2"}, {"e1", "e6", "e2"});
    const std::optional<RecipientBundle> from_copy = copy.load_recipient_bundle("r2");
    ASSERT_TRUE(from_copy.has_value());
    ASSERT_EQ(from_copy->linked.size(), 2u);
    EXPECT_EQ(from_copy->linked[1].id, "L2");
    // They are e4 through L3, then e2 and the moved e1 through L2.
    ASSERT_EQ(from_copy->events.size(), 3u);
}

struct NextVersionCase {
    std::int64_t stored;
    std::optional<std::int64_t> next;
};

// Only the largest value has no successor. Negative versions simply count up, so -1 gives 0 and
// the smallest value gives the one above it.
constexpr NextVersionCase kNextVersionCases[] = {
    {0, 1},
    {1, 2},
    {-1, 0},
    {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1},
    {kMaxVersion - 1, kMaxVersion},
    {kMaxVersion, std::nullopt},
};

TEST(NextVersion, StopsAtTheLargestVersion) {
    for (const NextVersionCase& c : kNextVersionCases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(detail::next_version(c.stored), c.next);
    }
}

TEST_F(RepositoryTest, WriteThatWouldOverflowIsAbandoned) {
    store("octocat");
    // Counting up to this version by writes would take far too long, so the seam sets it on the
    // stored record.
    ASSERT_TRUE(db::test_seams::set_stored_version(repository_, "octocat", kMaxVersion));

    // The write names the stored version, so it passes the conflict check and fails at the
    // increment. That comes before the stored record is assigned, which is why the first record
    // must still be there.
    EXPECT_THROW((void)repository_.upsert_recipient(recipient("octocat", "second"), kMaxVersion),
                 std::overflow_error);
    EXPECT_EQ(repository_.load_recipient_bundle("octocat")->record,
              recipient("octocat", "first", kMaxVersion));
    // A refusal is still a refusal at that version.
    const auto refused = repository_.upsert_recipient(recipient("octocat"), 1);
    // The expected version is compared before a new one is computed, so a mismatch returns a
    // conflict and does not throw.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (VersionConflict{.expected = 1, .actual = kMaxVersion}));
}

TEST_F(RepositoryTest, LastVersionBeforeOverflowIsReachable) {
    store("octocat");
    ASSERT_TRUE(db::test_seams::set_stored_version(repository_, "octocat", kMaxVersion - 1));
    // One below the limit can still be raised: the write is accepted and stores the limit itself.
    EXPECT_EQ(repository_.upsert_recipient(recipient("octocat", "second"), kMaxVersion - 1),
              kMaxVersion);
    EXPECT_EQ(repository_.load_recipient_bundle("octocat")->record,
              recipient("octocat", "second", kMaxVersion));
}

TEST_F(RepositoryTest, VersionSeamNeedsAStoredRecord) {
    // Setting a version on an unknown id reports false and must not create a record, which the
    // next line checks.
    EXPECT_FALSE(db::test_seams::set_stored_version(repository_, "octocat", 5));
    EXPECT_FALSE(repository_.load_recipient_bundle("octocat").has_value());
}

TEST_F(RepositoryTest, HandlesMebibyteTexts) {
    const std::string big_id(std::size_t{1} << 20, 'r');
    // 1,048,576 null bytes and one more byte, so a copy or comparison that stopped at a null would
    // take this text for an empty one.
    const std::string big_text = std::string(std::size_t{1} << 20, '\0') + "\xff";
    sync::MergedRecipient record = recipient(big_id, big_text);
    record.missing_fields = {big_text};
    ASSERT_EQ(repository_.upsert_recipient(record, 0), 1);

    LinkedRecord big_linked = linked(big_text, big_id);
    big_linked.primary_ref = big_text;
    repository_.upsert_linked_record(big_text, big_linked);
    // The event's record_id is the big linked id, so the lookup has to hash and compare the full
    // text to find it.
    repository_.upsert_record_event(big_id, event(big_id, big_text));

    const std::optional<RecipientBundle> bundle = repository_.load_recipient_bundle(big_id);
    ASSERT_TRUE(bundle.has_value());
    record.version = 1;
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both records, with their
    // mebibyte texts.
    EXPECT_TRUE(bundle->record == record);
    ASSERT_EQ(bundle->linked.size(), 1u);
    EXPECT_TRUE(bundle->linked.front() == big_linked);
    ASSERT_EQ(bundle->events.size(), 1u);
    EXPECT_EQ(bundle->events.front().text.size(), big_id.size());
}

// The reference reads the way the repository promises to, by scanning every
// entry: linked records in joining order, then for each distinct linked id in
// that order the included events in joining order. "Joining" is the first
// write of a key or a replacement that changed its owner.
class ScanningReference {
public:
    void link(const std::string& key, const LinkedRecord& record) {
        // An existing key leaves the table as it was, and `inserted` tells the two cases apart.
        auto [it, inserted] = linked_.try_emplace(key, Entry<LinkedRecord>{record, clock_});
        // The old owner has to be compared before the new value overwrites it. A replacement under
        // the same owner keeps its earlier `joined` and so its place.
        if (inserted || it->second.value.recipient_id != record.recipient_id) {
            it->second.joined = clock_;
        }
        it->second.value = record;
        ++clock_;
    }

    void add_event(const std::string& key, const RecordEvent& value) {
        auto [it, inserted] = events_.try_emplace(key, Entry<RecordEvent>{value, clock_});
        if (inserted || it->second.value.record_id != value.record_id) {
            it->second.joined = clock_;
        }
        it->second.value = value;
        ++clock_;
    }

    // Works from the tables alone, with no index and no stored order, so it cannot share a mistake
    // in index upkeep with the repository.
    std::pair<std::vector<LinkedRecord>, std::vector<RecordEvent>> read(
        std::string_view recipient_id) const {
        std::vector<LinkedRecord> linked = sorted_values(linked_, [&](const LinkedRecord& record) {
            return record.recipient_id == recipient_id;
        });
        std::vector<RecordEvent> events;
        std::set<std::string> seen;
        for (const LinkedRecord& record : linked) {
            // Skips the events of a repeated linked id, while the record itself stays in `linked`.
            if (!seen.insert(record.id).second) {
                continue;
            }
            // The sorted values are a temporary vector that lives until the loop ends, so moving
            // events out of it leaves the stored ones intact.
            for (RecordEvent& value : sorted_values(events_, [&](const RecordEvent& candidate) {
                     return candidate.record_id == record.id && candidate.included;
                 })) {
                events.push_back(std::move(value));
            }
        }
        return {std::move(linked), std::move(events)};
    }

private:
    template <typename Value>
    struct Entry {
        Value value;
        // The clock reading at the time when the entry last joined its current owner's list.
        std::uint64_t joined;
    };

    template <typename Value, typename Keep>
    static std::vector<Value> sorted_values(const std::map<std::string, Entry<Value>>& table,
                                            Keep keep) {
        std::vector<const Entry<Value>*> kept;
        for (const auto& [key, entry] : table) {
            if (keep(entry.value)) {
                kept.push_back(&entry);
            }
        }
        // Map order is by key, so the joining order has to be restored. No two entries of a table
        // share a `joined` value, which leaves the sort just one possible result.
        std::ranges::sort(kept, {}, &Entry<Value>::joined);
        std::vector<Value> values;
        values.reserve(kept.size());
        for (const Entry<Value>* entry : kept) {
            values.push_back(entry->value);
        }
        return values;
    }

    std::map<std::string, Entry<LinkedRecord>> linked_;
    std::map<std::string, Entry<RecordEvent>> events_;
    // Ticks once per write to either table, so a later write has a larger number.
    std::uint64_t clock_ = 0;
};

// Few keys and fewer ids make replacements, moves and shared linked ids frequent over 3000 writes.
TEST(RecipientRepositoryIndexes, MatchAPlainScanAfterRandomReplacements) {
    constexpr std::string_view kRecipients[] = {"r0", "r1", "r2", "unstored"};
    constexpr std::string_view kLinkedIds[] = {"L0", "L1", "L2", "L3", "L4", "none"};
    constexpr std::size_t kLinkedKeys = 16;
    constexpr std::size_t kEventKeys = 40;

    // The fixed seed lets a failing run be repeated with the same build.
    std::mt19937 rng(301);
    // Gives 0 to count - 1; `count` must not be zero.
    const auto pick = [&rng](std::size_t count) { return static_cast<std::size_t>(rng()) % count; };

    RecipientRepository repository;
    ScanningReference reference;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(repository.upsert_recipient(recipient(kRecipients[i]), 0).has_value());
    }

    for (std::int64_t step = 0; step < 3000; ++step) {
        if (pick(2) == 0) {
            const std::string key = "lk" + std::to_string(pick(kLinkedKeys));
            // The last linked id, \"none\", is left out of the draw here but not for events, so
            // some events belong to no linked record. The fourth recipient can own linked records
            // but has no record of its own.
            LinkedRecord record =
                linked(kLinkedIds[pick(std::size(kLinkedIds) - 1)], kRecipients[pick(4)]);
            if (pick(2) == 0) {
                record.primary_ref = "p" + std::to_string(step);
            }
            // The step number marks each write, so a stale value is noticed even when the ids are
            // the same.
            record.stamp = step;
            repository.upsert_linked_record(key, record);
            reference.link(key, record);
        } else {
            const std::string key = "ev" + std::to_string(pick(kEventKeys));
            RecordEvent value =
                event(key, kLinkedIds[pick(std::size(kLinkedIds))], /*included=*/pick(3) != 0);
            value.text = "t" + std::to_string(step);
            value.stamp = step;
            repository.upsert_record_event(key, value);
            reference.add_event(key, value);
        }

        // Reads after steps 0, 25 and so on up to 2975, which makes 120 rounds. The writes between
        // two rounds let several changes pile up.
        if (step % 25 != 0) {
            continue;
        }
        for (const std::string_view id : kRecipients) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", recipient " << id);
            const std::optional<RecipientBundle> bundle = repository.load_recipient_bundle(id);
            if (id == "unstored") {
                EXPECT_FALSE(bundle.has_value());
                continue;
            }
            ASSERT_TRUE(bundle.has_value());
            const auto [linked_expected, events_expected] = reference.read(id);
            ASSERT_EQ(bundle->linked, linked_expected);
            ASSERT_EQ(bundle->events, events_expected);
        }
    }
}

// Random replacements of linked records and events, applied alike to a
// repository and to the scanning reference.
class RandomWrites {
public:
    explicit RandomWrites(std::uint32_t seed) : rng_(seed) {}

    // Both sides get the same key and value, so they must read alike afterwards. Each call draws
    // new numbers, so repositories written in turn by one object receive different writes.
    void apply(RecipientRepository& repository, ScanningReference& reference) {
        constexpr std::string_view kRecipients[] = {"r0", "r1", "r2"};
        constexpr std::string_view kLinkedIds[] = {"L0", "L1", "L2", "L3"};
        ++step_;
        if (pick(2) == 0) {
            const std::string key = "lk" + std::to_string(pick(12));
            LinkedRecord record = linked(kLinkedIds[pick(4)], kRecipients[pick(3)]);
            record.stamp = step_;
            repository.upsert_linked_record(key, record);
            reference.link(key, record);
        } else {
            const std::string key = "ev" + std::to_string(pick(30));
            RecordEvent value = event(key, kLinkedIds[pick(4)], /*included=*/pick(3) != 0);
            value.stamp = step_;
            repository.upsert_record_event(key, value);
            reference.add_event(key, value);
        }
    }

private:
    // Requires a count above zero.
    std::size_t pick(std::size_t count) { return static_cast<std::size_t>(rng_()) % count; }

    std::mt19937 rng_;
    std::int64_t step_ = 0;
};

// The three recipients must already be stored in `repository`, as the reference knows nothing of
// recipients' records and cannot tell a missing one from an empty one.
void expect_reads_like(const RecipientRepository& repository, const ScanningReference& reference) {
    for (const std::string_view id : {"r0", "r1", "r2"}) {
        SCOPED_TRACE(id);
        const std::optional<RecipientBundle> bundle = repository.load_recipient_bundle(id);
        ASSERT_TRUE(bundle.has_value());
        const auto [linked_expected, events_expected] = reference.read(id);
        EXPECT_EQ(bundle->linked, linked_expected);
        EXPECT_EQ(bundle->events, events_expected);
    }
}

// The indexes point into their own repository's tables: a copy must find its
// own entries, and a moved repository must keep finding them.
TEST(RecipientRepositoryIndexes, CopiesAndMovesKeepReadingLikeAPlainScan) {
    RecipientRepository original;
    for (const std::string_view id : {"r0", "r1", "r2"}) {
        ASSERT_TRUE(original.upsert_recipient(recipient(id), 0).has_value());
    }
    ScanningReference original_reference;
    RandomWrites writes(301);
    for (int i = 0; i < 500; ++i) {
        writes.apply(original, original_reference);
    }

    RecipientRepository constructed = original;
    ScanningReference constructed_reference = original_reference;
    // Constructed empty first, so that the next line runs the copy assignment and not the copy
    // constructor.
    RecipientRepository assigned;
    assigned = original;
    ScanningReference assigned_reference = original_reference;
    // From here the three histories differ. A repository whose index reached into another's tables
    // would read entries that its own reference does not have.
    for (int i = 0; i < 500; ++i) {
        writes.apply(original, original_reference);
        writes.apply(constructed, constructed_reference);
        writes.apply(assigned, assigned_reference);
    }
    {
        SCOPED_TRACE("original");
        expect_reads_like(original, original_reference);
    }
    {
        SCOPED_TRACE("copy-constructed");
        expect_reads_like(constructed, constructed_reference);
    }
    {
        SCOPED_TRACE("copy-assigned");
        expect_reads_like(assigned, assigned_reference);
    }

    // The sources of the moves are not used again. Their references stay in use, as the moved-to
    // repositories carry on the same histories.
    RecipientRepository moved = std::move(constructed);
    RecipientRepository move_assigned;
    move_assigned = std::move(assigned);
    // Writing after the move tests more than reading would: replacements must find their entries'
    // slots in the lists that came along.
    for (int i = 0; i < 200; ++i) {
        writes.apply(moved, constructed_reference);
        writes.apply(move_assigned, assigned_reference);
    }
    {
        SCOPED_TRACE("move-constructed");
        expect_reads_like(moved, constructed_reference);
    }
    {
        SCOPED_TRACE("move-assigned");
        expect_reads_like(move_assigned, assigned_reference);
    }
}

// Entries leave long lists from the front, the back and the middle, in a
// random order, and some come back: the lists close up behind them without
// changing the order of the entries that stay.
TEST(RecipientRepositoryIndexes, DeparturesFromLongListsKeepTheJoiningOrder) {
    constexpr std::size_t kEntries = 200;
    RecipientRepository repository;
    ScanningReference reference;
    for (const std::string_view id : {"r0", "r1", "r2"}) {
        ASSERT_TRUE(repository.upsert_recipient(recipient(id), 0).has_value());
    }
    const auto link = [&](std::size_t i, std::string_view recipient_id) {
        const LinkedRecord record = linked("L" + std::to_string(i), recipient_id);
        repository.upsert_linked_record("lk" + std::to_string(i), record);
        reference.link("lk" + std::to_string(i), record);
    };
    const auto add_event = [&](std::size_t i, std::string_view record_id) {
        const RecordEvent value = event("e" + std::to_string(i), record_id);
        repository.upsert_record_event("ev" + std::to_string(i), value);
        reference.add_event("ev" + std::to_string(i), value);
    };

    std::vector<std::size_t> order(kEntries);
    // All linked records start in r1's list and all events in the list of L0, both in number
    // order.
    for (std::size_t i = 0; i < kEntries; ++i) {
        order[i] = i;
        link(i, "r1");
        add_event(i, "L0");
    }
    std::mt19937 rng(301);
    std::ranges::shuffle(order, rng);
    for (std::size_t step = 0; step < kEntries; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // Takes one entry from a random place in each long list. With the returns below, r1's list
        // reaches 222 slots. At step 111 it has 112 of them empty and 110 in use, so it closes up
        // to 110.
        link(order[step], "r2");
        add_event(order[step], "L1");
        if (step % 5 == 4) {
            // The step is at least 4 here, so the index cannot go below zero. Step 4 brings back
            // the entry that left at step 2, which must now stand at the end. In all 40 entries
            // return.
            link(order[step - 2], "r1");
            add_event(order[step - 2], "L0");
        }
        expect_reads_like(repository, reference);
        // Stops at the first step that differs, since the steps after it would mostly repeat the
        // same failure.
        if (testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace service::db
