#include <algorithm>
#include <cassert>
#include <unordered_set>
#include <utility>

#include <service/db/repository.hpp>

#include "db/store_rules.hpp"

namespace service::db {
namespace detail {

std::optional<std::int64_t> next_version(std::int64_t stored) noexcept {
    if (stored == kMaxVersion) {
        return std::nullopt;
    }
    return stored + 1;
}

}  // namespace detail

namespace {

// The tables that grow to millions of entries keep at least four buckets
// per entry: a write then mostly finds its key's bucket empty and reads no
// other entry, where a full bucket costs a cache miss per entry on its
// chain. That takes about a third off the time of a million linked-record
// writes, for 24 more bytes of buckets per entry, a tenth of an entry's own.
constexpr float kSparseLoadFactor = 0.25F;

// Lists start with room for a few entries and then double, so a list that
// reaches n entries has copied fewer than 2n of them on the way.
constexpr std::size_t kFirstRoom = 4;

// Puts `entry` at the end of `list`, which must have room for it: then
// nothing here can fail.
template <typename List, typename Entry>
void append(List& list, Entry* entry) noexcept {
    entry->second.slot = list.slots.size();
    list.slots.push_back(entry);
    ++list.live;
}

// Removes `entry` from its owner's list. Owners come and go with
// replacements; dropping lists that become empty keeps the index from
// growing with ids that no longer own anything. Closing the list up only
// when it is half empty keeps the cost per removal constant on average,
// whichever entries leave and in whatever order.
template <typename Index, typename Entry>
void remove_from_index(Index& index, std::string_view owner, const Entry* entry) {
    const auto it = index.find(owner);
    assert(it != index.end());
    auto& list = it->second;
    assert(entry->second.slot < list.slots.size() && list.slots[entry->second.slot] == entry);
    list.slots[entry->second.slot] = nullptr;
    --list.live;
    if (list.live == 0) {
        index.erase(it);
        return;
    }
    if (list.slots.size() - list.live <= list.live) {
        return;
    }
    std::size_t kept = 0;
    for (auto* const remaining : list.slots) {
        if (remaining != nullptr) {
            remaining->second.slot = kept;
            list.slots[kept++] = remaining;
        }
    }
    list.slots.resize(kept);
}

// The owner's list, with room for one more entry, so that adding the entry
// after the table has taken it cannot fail half way.
template <typename Index>
auto& list_with_room(Index& index, std::string_view owner) {
    auto it = index.find(owner);
    if (it == index.end()) {
        it = index.emplace(std::string(owner), typename Index::mapped_type{}).first;
    }
    auto& slots = it->second.slots;
    if (slots.size() == slots.capacity()) {
        slots.reserve(std::max(kFirstRoom, 2 * slots.size()));
    }
    return it->second;
}

// Stores `value` under `key` in `table` and keeps `index` (entries by the
// owner that `owner_of` reads from a value) exact. A replacement that changes
// the owner moves the entry to the end of the new owner's list; one that
// keeps the owner leaves it where it is. Replacing a value in place keeps its
// entry's address, so the index needs no change then.
template <typename Table, typename Index, typename Value, typename OwnerOf>
void upsert_indexed(Table& table, Index& index, std::string key, Value value, OwnerOf owner_of) {
    const auto it = table.find(key);
    if (it == table.end()) {
        auto& owned = list_with_room(index, owner_of(value));
        const auto inserted =
            table.emplace(std::move(key), typename Table::mapped_type{std::move(value), 0}).first;
        append(owned, &*inserted);
        return;
    }
    const std::string& old_owner = owner_of(it->second.value);
    const std::string& new_owner = owner_of(value);
    if (old_owner != new_owner) {
        auto& owned = list_with_room(index, new_owner);
        remove_from_index(index, old_owner, &*it);
        append(owned, &*it);
    }
    it->second.value = std::move(value);
}

// `index`, with every entry pointing at the same key's entry in `table`: a
// copied index for a copied table. Null slots are kept where they are, as the
// copied entries carry the positions of the originals.
template <typename Index, typename Table>
Index rebuilt_for(const Index& index, Table& table) {
    Index rebuilt;
    rebuilt.reserve(index.size());
    for (const auto& [owner, list] : index) {
        auto& copied = rebuilt[owner];
        copied.live = list.live;
        copied.slots.reserve(list.slots.size());
        for (const auto* entry : list.slots) {
            copied.slots.push_back(entry == nullptr ? nullptr : &*table.find(entry->first));
        }
    }
    return rebuilt;
}

}  // namespace

RecipientRepository::RecipientRepository() {
    linked_records_.max_load_factor(kSparseLoadFactor);
    record_events_.max_load_factor(kSparseLoadFactor);
}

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
        detail::throw_version_overflow();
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
    std::vector<const EntryList<EventTable>*> event_lists;
    event_lists.reserve(owned->second.live);
    bundle.linked.reserve(owned->second.live);
    for (const LinkedTable::value_type* entry : owned->second.slots) {
        if (entry == nullptr) {
            continue;
        }
        const LinkedRecord& linked = entry->second.value;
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
        candidates += list->live;
    }
    bundle.events.reserve(candidates);
    for (const auto* list : event_lists) {
        for (const EventTable::value_type* entry : list->slots) {
            if (entry != nullptr && entry->second.value.included) {
                bundle.events.push_back(entry->second.value);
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
