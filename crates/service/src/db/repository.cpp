#include "service/db/repository.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace service::db {
namespace detail {

std::optional<std::int64_t> next_version(std::int64_t stored) noexcept {
    if (stored == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return stored + 1;
}

}  // namespace detail

namespace {

// Removes `entry` from its owner's list. Owners come and go with
// replacements; dropping lists that become empty keeps the index from
// growing with ids that no longer own anything.
template <typename Index, typename Entry>
void remove_from_index(Index& index, std::string_view owner, const Entry* entry) {
    const auto it = index.find(owner);
    assert(it != index.end());
    auto& entries = it->second;
    const auto position = std::ranges::find(entries, entry);
    assert(position != entries.end());
    entries.erase(position);
    if (entries.empty()) {
        index.erase(it);
    }
}

// The owner's list, with room for one more entry, so that adding the entry
// after the table has taken it cannot fail half way.
template <typename Index>
auto& list_with_room(Index& index, std::string_view owner) {
    auto it = index.find(owner);
    if (it == index.end()) {
        it = index.emplace(std::string(owner), typename Index::mapped_type{}).first;
    }
    it->second.reserve(it->second.size() + 1);
    return it->second;
}

// Stores `value` under `key` in `table` and keeps `index` (entries by the
// owner that `owner_of` reads from a value) exact. A replacement that changes
// the owner moves the entry to the end of the new owner's list; one that
// keeps the owner leaves it where it is. Replacing a value in place keeps its
// entry's address, so the index needs no change then.
template <typename Table, typename Index, typename OwnerOf>
void upsert_indexed(Table& table, Index& index, std::string key, typename Table::mapped_type value,
                    OwnerOf owner_of) {
    const auto it = table.find(key);
    if (it == table.end()) {
        auto& owned = list_with_room(index, owner_of(value));
        const auto inserted = table.emplace(std::move(key), std::move(value)).first;
        owned.push_back(&*inserted);
        return;
    }
    const std::string& old_owner = owner_of(it->second);
    const std::string& new_owner = owner_of(value);
    if (old_owner != new_owner) {
        auto& owned = list_with_room(index, new_owner);
        remove_from_index(index, old_owner, &*it);
        owned.push_back(&*it);
    }
    it->second = std::move(value);
}

// `index`, with every entry pointing at the same key's entry in `table`: a
// copied index for a copied table.
template <typename Index, typename Table>
Index rebuilt_for(const Index& index, const Table& table) {
    Index rebuilt;
    rebuilt.reserve(index.size());
    for (const auto& [owner, entries] : index) {
        auto& copied = rebuilt[owner];
        copied.reserve(entries.size());
        for (const auto* entry : entries) {
            copied.push_back(&*table.find(entry->first));
        }
    }
    return rebuilt;
}

}  // namespace

RecipientRepository::RecipientRepository(const RecipientRepository& other)
    : merged_recipients_(other.merged_recipients_),
      linked_records_(other.linked_records_),
      record_events_(other.record_events_),
      stored_notes_(other.stored_notes_),
      linked_by_recipient_(rebuilt_for(other.linked_by_recipient_, linked_records_)),
      events_by_record_(rebuilt_for(other.events_by_record_, record_events_)) {}

RecipientRepository& RecipientRepository::operator=(const RecipientRepository& other) {
    if (this != &other) {
        *this = RecipientRepository(other);
    }
    return *this;
}

std::expected<std::int64_t, VersionConflict> RecipientRepository::upsert_recipient(
    sync::MergedRecipient record, std::int64_t expected_version) {
    const auto it = merged_recipients_.find(record.recipient_id);
    if (it == merged_recipients_.end()) {
        record.version = 1;
        std::string key = record.recipient_id;
        merged_recipients_.emplace(std::move(key), std::move(record));
        return 1;
    }

    sync::MergedRecipient& stored = it->second;
    if (stored.version != expected_version) {
        return std::unexpected(
            VersionConflict{.expected = expected_version, .actual = stored.version});
    }
    const std::optional<std::int64_t> version = detail::next_version(stored.version);
    if (!version.has_value()) {
        throw std::overflow_error("recipient version would overflow; the write was abandoned");
    }
    record.version = *version;
    stored = std::move(record);
    return *version;
}

void RecipientRepository::store_conflict_notes(std::string_view recipient_id,
                                               std::vector<sync::ConflictNote> notes) {
    const auto it = stored_notes_.find(recipient_id);
    if (it == stored_notes_.end()) {
        stored_notes_.emplace(std::string(recipient_id), std::move(notes));
    } else {
        it->second = std::move(notes);
    }
}

std::optional<std::vector<sync::ConflictNote>> RecipientRepository::load_conflict_notes(
    std::string_view recipient_id) const {
    const auto it = stored_notes_.find(recipient_id);
    if (it == stored_notes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void RecipientRepository::upsert_linked_record(std::string key, LinkedRecord record) {
    upsert_indexed(
        linked_records_, linked_by_recipient_, std::move(key), std::move(record),
        [](const LinkedRecord& linked) -> const std::string& { return linked.recipient_id; });
}

void RecipientRepository::upsert_record_event(std::string key, RecordEvent event) {
    upsert_indexed(
        record_events_, events_by_record_, std::move(key), std::move(event),
        [](const RecordEvent& stored) -> const std::string& { return stored.record_id; });
}

std::optional<RecipientBundle> RecipientRepository::load_recipient_bundle(
    std::string_view recipient_id) const {
    const auto record = merged_recipients_.find(recipient_id);
    if (record == merged_recipients_.end()) {
        return std::nullopt;
    }

    RecipientBundle bundle{.record = record->second, .linked = {}, .events = {}};
    const auto owned = linked_by_recipient_.find(recipient_id);
    if (owned == linked_by_recipient_.end()) {
        return bundle;
    }

    // The event lists of the recipient's linked records, each id once, with
    // the first linked record that carries it.
    std::vector<const std::vector<const EventTable::value_type*>*> event_lists;
    event_lists.reserve(owned->second.size());
    bundle.linked.reserve(owned->second.size());
    for (const LinkedTable::value_type* entry : owned->second) {
        const LinkedRecord& linked = entry->second;
        bundle.linked.push_back(linked);
        if (const auto events = events_by_record_.find(linked.id);
            events != events_by_record_.end()) {
            event_lists.push_back(&events->second);
        }
    }
    // Linked records sharing an id find the same list. A sorted copy shows
    // whether any list came twice, so distinct ids, the usual case, cost no
    // more than the sort; only then does the order of first sight matter.
    if (event_lists.size() > 1) {
        std::vector<const void*> sorted(event_lists.begin(), event_lists.end());
        std::ranges::sort(sorted);
        if (std::ranges::adjacent_find(sorted) != sorted.end()) {
            std::unordered_set<const void*> seen;
            seen.reserve(event_lists.size());
            std::size_t kept = 0;
            for (const auto* list : event_lists) {
                if (seen.insert(list).second) {
                    event_lists[kept++] = list;
                }
            }
            event_lists.resize(kept);
        }
    }

    // An upper bound, as events that are not included count too; it spares
    // the list the copies of growing.
    std::size_t candidates = 0;
    for (const auto* list : event_lists) {
        candidates += list->size();
    }
    bundle.events.reserve(candidates);
    for (const auto* list : event_lists) {
        for (const EventTable::value_type* entry : *list) {
            if (entry->second.included) {
                bundle.events.push_back(entry->second);
            }
        }
    }
    return bundle;
}

bool RecipientRepository::TEST_set_stored_version(std::string_view id, std::int64_t version) {
    const auto it = merged_recipients_.find(id);
    if (it == merged_recipients_.end()) {
        return false;
    }
    it->second.version = version;
    return true;
}

}  // namespace service::db
