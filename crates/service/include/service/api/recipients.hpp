#pragma once

// The read side of the library towards its callers: a flat, self-contained
// snapshot of one stored recipient.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/api/api_error.hpp>
#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>

namespace service::api {

// A reference drawn from one of the recipient's linked records.
struct ReferenceEntry {
    std::string kind;                 // always empty in a snapshot
    std::string value;                // the reference text
    std::optional<std::string> note;  // always absent in a snapshot

    bool operator==(const ReferenceEntry&) const = default;
};

// Marker entry of `missing_fields` that flags a recipient's data as stale,
// matched as a whole entry, byte for byte.
inline constexpr std::string_view kStaleMarker = "stale";

// One recipient as the API shows it. It owns all its texts and shares nothing
// with the repository it came from.
//
// Several fields describe the *selected linked record*: the first linked
// record (in the repository's read order) with a `primary_ref`, else the first
// linked record, else none.
struct RecipientSnapshot {
    std::string recipient_id;
    // The record's discord_username when present (even when empty), else its
    // recipient_id.
    std::string display_name;
    std::optional<std::string> discord_username;
    std::optional<std::string> discord_user_id;
    std::optional<std::string> shopify_customer_id;
    std::optional<std::string> shopify_order_id;
    std::optional<std::string> reserved_text_1;  // always absent
    // The selected linked record's primary_ref.
    std::optional<std::string> primary_ref;
    std::optional<std::string> reserved_text_2;  // always absent
    // At most one entry: the secondary_ref of the first linked record that has
    // one, whether or not that record is the selected one.
    std::vector<ReferenceEntry> reference_entries;
    // The same texts as all_event_texts.
    std::vector<std::string> event_texts;
    // `missing_fields` holds an entry equal to kStaleMarker.
    bool stale;
    // The record's discrepancy as the merge recorded it; never recomputed.
    bool discrepancy_warning;
    std::optional<std::string> discrepancy_message;
    bool has_missing_fields;
    std::uint64_t linked_record_count;
    std::uint64_t event_count;
    std::vector<std::string> missing_fields;
    // The text of every event the repository returned, in its order.
    std::vector<std::string> all_event_texts;
    // The selected linked record's id, only when it has a primary_ref.
    std::optional<std::string> linked_record_id;
    // The texts of the events whose record_id equals the selected linked
    // record's id, in event order; empty without a selected record.
    std::vector<std::string> linked_event_texts;
    // Always equal to primary_ref.
    std::optional<std::string> linked_primary_ref;

    bool operator==(const RecipientSnapshot&) const = default;
};

// Readable forms, for failure messages and logs, built as those of the
// records in service/sync/records.hpp; their layout is not a contract.
std::ostream& operator<<(std::ostream& out, const ReferenceEntry& value);
std::ostream& operator<<(std::ostream& out, const RecipientSnapshot& value);

// Builds the snapshot of the recipient stored under `recipient_id` (matched
// byte for byte) from one load_recipient_bundle read of `repository`.
//
// Returns ApiError NotFound with the message "recipient " + recipient_id +
// " not found" (the id as given: not quoted, escaped or trimmed) when no
// recipient record is stored under that id; no other error is ever returned.
// Never changes the repository. The snapshot is owned by the caller, and later
// writes to the repository do not change it.
//
// Needs only shared access: snapshots of one repository may be taken
// together, but not while a write runs on it.
[[nodiscard]] std::expected<RecipientSnapshot, ApiError> get_recipient_snapshot(
    const db::RecipientRepository& repository, std::string_view recipient_id);

namespace detail {

// The snapshot of the bundle one read gave for `recipient_id`, or NotFound
// when the read found no record. Consumes the bundle.
[[nodiscard]] std::expected<RecipientSnapshot, ApiError> snapshot_of(
    std::optional<db::RecipientBundle> loaded, std::string_view recipient_id);

}  // namespace detail

// The same snapshot from one load_recipient_bundle read of a durable store,
// with the same NotFound. When the store cannot answer, returns ApiError
// Unavailable whose message is the store's StoreUnavailable message, as it
// is. Never writes to the store. Thread safety is the store's: one thread at
// a time uses a store object.
template <db::RecipientStore Store>
[[nodiscard]] std::expected<RecipientSnapshot, ApiError> get_recipient_snapshot(
    Store& store, std::string_view recipient_id) {
    db::StoreResult<std::optional<db::RecipientBundle>> loaded =
        store.load_recipient_bundle(recipient_id);
    if (!loaded.has_value()) {
        return std::unexpected(ApiError::unavailable(std::move(loaded.error().message)));
    }
    return detail::snapshot_of(std::move(*loaded), recipient_id);
}

}  // namespace service::api
