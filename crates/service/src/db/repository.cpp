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

template <typename Index>
void add_to_index(Index& index, std::string_view owner, std::string_view key) {
    auto it = index.find(owner);
    if (it == index.end()) {
        it = index.emplace(std::string(owner), std::vector<std::string>{}).first;
    }
    it->second.emplace_back(key);
}

template <typename Index>
void remove_from_index(Index& index, std::string_view owner, std::string_view key) {
    const auto it = index.find(owner);
    assert(it != index.end());
    std::vector<std::string>& keys = it->second;
    const auto position = std::ranges::find(keys, key);
    assert(position != keys.end());
    keys.erase(position);
    // Owners come and go with replacements; dropping empty lists keeps the
    // index from growing with ids that no longer own anything.
    if (keys.empty()) {
        index.erase(it);
    }
}

// Stores `value` under `key` in `table` and keeps `index` (keys by the owner
// that `owner_of` reads from a value) exact. A replacement that changes the
// owner moves the key to the end of the new owner's list; one that keeps the
// owner leaves the key where it is.
template <typename Table, typename Index, typename OwnerOf>
void upsert_indexed(Table& table, Index& index, std::string key, typename Table::mapped_type value,
                    OwnerOf owner_of) {
    const auto it = table.find(key);
    if (it == table.end()) {
        add_to_index(index, owner_of(value), key);
        table.emplace(std::move(key), std::move(value));
        return;
    }
    const std::string& old_owner = owner_of(it->second);
    const std::string& new_owner = owner_of(value);
    if (old_owner != new_owner) {
        remove_from_index(index, old_owner, key);
        add_to_index(index, new_owner, key);
    }
    it->second = std::move(value);
}

}  // namespace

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
        linked_records_, linked_keys_by_recipient_, std::move(key), std::move(record),
        [](const LinkedRecord& linked) -> const std::string& { return linked.recipient_id; });
}

void RecipientRepository::upsert_record_event(std::string key, RecordEvent event) {
    upsert_indexed(
        record_events_, event_keys_by_record_, std::move(key), std::move(event),
        [](const RecordEvent& stored) -> const std::string& { return stored.record_id; });
}

std::optional<RecipientBundle> RecipientRepository::load_recipient_bundle(
    std::string_view recipient_id) const {
    const auto record = merged_recipients_.find(recipient_id);
    if (record == merged_recipients_.end()) {
        return std::nullopt;
    }

    RecipientBundle bundle{.record = record->second, .linked = {}, .events = {}};
    const auto linked_keys = linked_keys_by_recipient_.find(recipient_id);
    if (linked_keys == linked_keys_by_recipient_.end()) {
        return bundle;
    }

    bundle.linked.reserve(linked_keys->second.size());
    for (const std::string& key : linked_keys->second) {
        bundle.linked.push_back(linked_records_.find(key)->second);
    }

    // Several linked records may share an id; their events are listed once,
    // with the first of them. A hash set keeps this linear in the number of
    // linked records, and a lone linked record needs no set at all.
    std::unordered_set<std::string_view> visited_ids;
    if (bundle.linked.size() > 1) {
        visited_ids.reserve(bundle.linked.size());
    }
    for (const LinkedRecord& linked : bundle.linked) {
        if (bundle.linked.size() > 1 && !visited_ids.insert(linked.id).second) {
            continue;
        }
        const auto event_keys = event_keys_by_record_.find(linked.id);
        if (event_keys == event_keys_by_record_.end()) {
            continue;
        }
        for (const std::string& key : event_keys->second) {
            const RecordEvent& event = record_events_.find(key)->second;
            if (event.included) {
                bundle.events.push_back(event);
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
