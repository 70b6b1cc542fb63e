#pragma once

// The in-memory, versioned store of merged recipients, the records linked to
// them and their events, and each recipient's conflict notes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <service/sync/conflict_notes.hpp>
#include <service/sync/records.hpp>

namespace service::db {

namespace test_seams {
struct StoreSeams;
}  // namespace test_seams

// A record that belongs to one recipient. Events refer to it by `id`; the key
// it is stored under plays no part in that. The repository gives the fields
// after `recipient_id` no meaning of its own.
struct LinkedRecord {
    std::string id;
    std::string recipient_id;
    std::optional<std::string> primary_ref;
    std::optional<std::string> secondary_ref;
    std::vector<std::string> labels;
    std::int64_t stamp;

    bool operator==(const LinkedRecord&) const = default;
};

// An event of the linked record whose `id` equals `record_id`. Only events
// with `included` set are returned by a read.
struct RecordEvent {
    std::string id;
    std::string record_id;
    std::string text;
    std::optional<std::string> first_detail;
    std::optional<std::string> second_detail;
    bool included;
    std::int64_t stamp;

    bool operator==(const RecordEvent&) const = default;
};

// A refused versioned write: the version the caller said it had seen and the
// version actually stored. Not an API error; nothing converts one into one.
struct VersionConflict {
    std::int64_t expected;
    std::int64_t actual;

    bool operator==(const VersionConflict&) const = default;
};

// Everything a read gathers about one recipient, as independent copies.
struct RecipientBundle {
    sync::MergedRecipient record;
    std::vector<LinkedRecord> linked;
    std::vector<RecordEvent> events;

    bool operator==(const RecipientBundle&) const = default;
};

// Readable forms, for failure messages and logs, built as those of the
// records in service/sync/records.hpp; their layout is not a contract.
std::ostream& operator<<(std::ostream& out, const LinkedRecord& value);
std::ostream& operator<<(std::ostream& out, const RecordEvent& value);
std::ostream& operator<<(std::ostream& out, const VersionConflict& value);
std::ostream& operator<<(std::ostream& out, const RecipientBundle& value);

namespace detail {

// Hashes owned and borrowed texts alike, so lookups by std::string_view find
// std::string keys without building a temporary key.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// The version that follows `stored`, or nothing when `stored` is the largest
// std::int64_t: versions never wrap round to negative values.
[[nodiscard]] std::optional<std::int64_t> next_version(std::int64_t stored) noexcept;

}  // namespace detail

// Keeps merged recipients under optimistic version control, plus the records
// linked to them, their events and each recipient's conflict notes. Nothing is
// persisted.
//
// Keys are compared byte for byte: case, surrounding spaces, NUL bytes and
// invalid UTF-8 all count. Writes take ownership of what they are given; reads
// return independent deep copies and never change the repository.
//
// Thread safety: there is no internal locking. Every write needs exclusive
// access to the repository; const operations may run together, but never at
// the same time as a write.
class RecipientRepository {
public:
    // An empty repository.
    RecipientRepository();

    // A deep copy: shares nothing with `other`, and each repository's later
    // writes leave the other unchanged. Costs time linear in what is stored.
    RecipientRepository(const RecipientRepository& other);
    RecipientRepository& operator=(const RecipientRepository& other);
    // Moving keeps every stored entry where it is, so nothing is copied.
    RecipientRepository(RecipientRepository&& other) noexcept = default;
    RecipientRepository& operator=(RecipientRepository&& other) noexcept = default;
    ~RecipientRepository() = default;

    // Versioned write of `record` under its `recipient_id`.
    //
    // - No record stored under that id: stores `record` with version 1,
    //   whatever `expected_version` and `record.version` say, and returns 1.
    // - A record stored whose version equals `expected_version`: replaces it
    //   with `record` as a whole, at the stored version plus 1, and returns
    //   that version.
    // - Any other stored version (higher or lower): changes nothing, drops
    //   `record` and returns VersionConflict{expected_version, stored}.
    //
    // The version the caller left in `record` is always overwritten.
    // Throws std::overflow_error, the one exception of the library, when the
    // stored version is already the largest std::int64_t; the stored record
    // then stays as it was and `record` is dropped.
    [[nodiscard]] std::expected<std::int64_t, VersionConflict> upsert_recipient(
        sync::MergedRecipient record, std::int64_t expected_version);

    // Stores `notes` under `recipient_id`, replacing (never appending to) any
    // list stored before; an empty list is stored as an empty list. No version
    // check, and the id need not have a recipient record. Cannot be refused.
    void store_conflict_notes(std::string_view recipient_id, std::vector<sync::ConflictNote> notes);

    // A copy of the notes last stored under `recipient_id`, or nothing when
    // none were ever stored there.
    [[nodiscard]] std::optional<std::vector<sync::ConflictNote>> load_conflict_notes(
        std::string_view recipient_id) const;

    // Stores `record` under `key`, replacing whatever was stored under that
    // key. The key is the record's handle for later replacement only: reads
    // find linked records through their `recipient_id`, and `key` need not
    // equal `record.id`. Cannot be refused. Amortised average constant time,
    // a replacement that moves the record to another recipient included,
    // however many linked records either recipient has.
    void upsert_linked_record(std::string key, LinkedRecord record);

    // Stores `event` under `key`, replacing whatever was stored under that
    // key. As with linked records, reads find events through their
    // `record_id`, not their key. Cannot be refused. Costs as for linked
    // records.
    void upsert_record_event(std::string key, RecordEvent event);

    // Gathers one recipient, or returns nothing when no recipient record is
    // stored under `recipient_id` (the other tables are then not consulted).
    //
    // - `record`: a copy of the stored record.
    // - `linked`: a copy of every linked record whose `recipient_id` equals
    //   the argument, in the order the records joined that recipient (the
    //   first write of their key, or the replacement that moved them to it);
    //   replacing a record without changing its recipient keeps its place.
    // - `events`: a copy of every included event whose `record_id` equals the
    //   `id` of one of those linked records, each event once even when
    //   several linked records share an `id`. Grouped by the first linked
    //   record carrying that `id`, in `linked` order; within a group in the
    //   order the events joined that `record_id`, as for linked records.
    //
    // Stored conflict notes play no part. Costs time in proportion to the
    // recipient's own linked records and their events, whatever else is
    // stored.
    [[nodiscard]] std::optional<RecipientBundle> load_recipient_bundle(
        std::string_view recipient_id) const;

private:
    // The test-only seams (service/db/test_seams.hpp) reach the members below.
    friend struct test_seams::StoreSeams;

    // Sets the version of the record stored under `id`; false, changing
    // nothing, when none is stored there.
    [[nodiscard]] bool TEST_set_stored_version(std::string_view id, std::int64_t version);

    // A table's value with its position in its owner's EntryList.
    template <typename Value>
    struct Indexed {
        Value value;
        std::size_t slot;
    };
    using LinkedTable = detail::TextMap<Indexed<LinkedRecord>>;
    using EventTable = detail::TextMap<Indexed<RecordEvent>>;

    // Entries of a table that name one owner, in joining order. They point at
    // the tables' own entries, which stay where they are until erased
    // (rehashing moves no entry), so a read follows them without hashing a
    // key or touching a bucket. An entry that departs leaves its slot null,
    // so no other entry moves and nothing is searched; once the null slots
    // outnumber the entries, the list is closed up in order. A list therefore
    // holds at most twice its entries, and a write costs amortised constant
    // time however long the list is.
    template <typename Table>
    struct EntryList {
        // Each non-null slot's entry has this position as its `slot`.
        std::vector<typename Table::value_type*> slots;
        // Non-null slots; an owner whose count drops to 0 loses its list.
        std::size_t live = 0;
    };
    template <typename Table>
    using EntryIndex = detail::TextMap<EntryList<Table>>;

    detail::TextMap<sync::MergedRecipient> merged_recipients_;
    LinkedTable linked_records_;
    EventTable record_events_;
    detail::TextMap<std::vector<sync::ConflictNote>> stored_notes_;

    // Indexes that let a read visit only one recipient's entries. Every write
    // to linked_records_ or record_events_ must update them, and a copy must
    // rebuild them to point into its own tables.
    // Entries of linked_records_, by the stored record's recipient_id.
    EntryIndex<LinkedTable> linked_by_recipient_;
    // Entries of record_events_, by the stored event's record_id.
    EntryIndex<EventTable> events_by_record_;
};

}  // namespace service::db
