/*
 * Builds the snapshot of one recipient from the bundle a repository loads, or a not-found error
 * when it loads none. Loading and building are apart: snapshot_of needs no repository, only a
 * bundle, which it takes by value and empties as it goes. One linked record is picked first, the
 * texts of its events are copied, and then strings are moved out into the snapshot. That order
 * matters, because each comparison or copy must come before the move that takes its source away.
 */
#include <algorithm>
#include <utility>

#include <service/api/recipients.hpp>

namespace service::api {
namespace {

constexpr std::string_view kNotFoundPrefix = "recipient ";
constexpr std::string_view kNotFoundSuffix = " not found";

// For the id "r1" the text is "recipient r1 not found". The full length is reserved first, so the
// appends need no further allocation.
std::string not_found_message(std::string_view recipient_id) {
    std::string message;
    message.reserve(kNotFoundPrefix.size() + recipient_id.size() + kNotFoundSuffix.size());
    message.append(kNotFoundPrefix).append(recipient_id).append(kNotFoundSuffix);
    return message;
}

// The linked record a snapshot shows: the first with a primary reference,
// else the first of all.
std::vector<db::LinkedRecord>::iterator pick_linked_record(std::vector<db::LinkedRecord>& linked) {
    // The result points into the caller's vector and holds while that is not resized. For an empty
    // vector begin() equals end(), so the caller must compare with end() before using it.
    const auto with_primary = std::ranges::find_if(
        linked, [](const db::LinkedRecord& entry) { return entry.primary_ref.has_value(); });
    return with_primary == linked.end() ? linked.begin() : with_primary;
}

// The texts of one linked record's events, in their stored order. Copied:
// every event's text also goes to the snapshot's list of all of them.
std::vector<std::string> texts_of_record(const std::vector<db::RecordEvent>& events,
                                         std::string_view record_id) {
    std::vector<std::string> texts;
    for (const db::RecordEvent& event : events) {
        if (event.record_id == record_id) {
            texts.push_back(event.text);
        }
    }
    return texts;
}

// The first secondary reference among the linked records, moved out of it.
std::vector<ReferenceEntry> take_reference_entries(std::vector<db::LinkedRecord>& linked) {
    std::vector<ReferenceEntry> entries;
    // This search does not look at the picked record, so the entry may come from a different one.
    // The list has one entry at most.
    const auto with_secondary = std::ranges::find_if(
        linked, [](const db::LinkedRecord& entry) { return entry.secondary_ref.has_value(); });
    if (with_secondary != linked.end()) {
        entries.push_back(ReferenceEntry{
            .kind = std::string(),
            .value = std::move(*with_secondary->secondary_ref),
            .note = std::nullopt,
        });
    }
    return entries;
}

}  // namespace

std::expected<RecipientSnapshot, ApiError> get_recipient_snapshot(
    const db::RecipientRepository& repository, std::string_view recipient_id) {
    // The id passed along serves only the error text; the snapshot takes its id from the loaded
    // record.
    return detail::snapshot_of(repository.load_recipient_bundle(recipient_id), recipient_id);
}

namespace detail {

std::expected<RecipientSnapshot, ApiError> snapshot_of(std::optional<db::RecipientBundle> loaded,
                                                       std::string_view recipient_id) {
    if (!loaded.has_value()) {
        return std::unexpected(ApiError::not_found(not_found_message(recipient_id)));
    }
    // The bundle is ours to consume: what the snapshot keeps is moved out of
    // it, and only values that appear twice in the snapshot are copied.
    sync::MergedRecipient& record = loaded->record;
    std::vector<db::LinkedRecord>& linked = loaded->linked;
    std::vector<db::RecordEvent>& events = loaded->events;

    const auto selected = pick_linked_record(linked);
    const bool has_selected = selected != linked.end();
    // Must run before selected->id and the event texts are moved out below, since it compares the
    // one and copies the others.
    std::vector<std::string> linked_event_texts =
        has_selected ? texts_of_record(events, selected->id) : std::vector<std::string>();

    std::optional<std::string> linked_record_id;
    std::optional<std::string> primary_ref;
    // A record picked merely for being first has no primary reference. Its event texts are still
    // shown, but its id is left out, so linked_record_id and primary_ref are set or absent
    // together.
    if (has_selected && selected->primary_ref.has_value()) {
        linked_record_id = std::move(selected->id);
        primary_ref = std::move(selected->primary_ref);
    }
    // The snapshot shows this value in two fields, so one copy is needed.
    std::optional<std::string> linked_primary_ref = primary_ref;
    std::vector<ReferenceEntry> reference_entries = take_reference_entries(linked);

    std::vector<std::string> all_event_texts;
    all_event_texts.reserve(events.size());
    // Moving the texts out empties the strings but keeps the events in place, so events.size()
    // still gives the right count at the end.
    for (db::RecordEvent& event : events) {
        all_event_texts.push_back(std::move(event.text));
    }
    std::vector<std::string> event_texts = all_event_texts;

    // Copied, as both sources are moved into fields of their own later. A username that is present
    // but empty is used as it is.
    std::string display_name =
        record.discord_username.has_value() ? *record.discord_username : record.recipient_id;
    // Both flags are read before missing_fields is moved out. The stale marker is itself an entry
    // of that list, so a stale record also has has_missing_fields set.
    const bool stale =
        std::ranges::find(record.missing_fields, kStaleMarker) != record.missing_fields.end();
    const bool has_missing_fields = !record.missing_fields.empty();

    // Moves out of the record start here, so nothing may read its strings afterwards. The two
    // counts come from vectors whose elements were moved from but not removed.
    return RecipientSnapshot{
        .recipient_id = std::move(record.recipient_id),
        .display_name = std::move(display_name),
        .discord_username = std::move(record.discord_username),
        .discord_user_id = std::move(record.discord_user_id),
        .shopify_customer_id = std::move(record.shopify_customer_id),
        .shopify_order_id = std::move(record.shopify_order_id),
        .reserved_text_1 = std::nullopt,
        .primary_ref = std::move(primary_ref),
        .reserved_text_2 = std::nullopt,
        .reference_entries = std::move(reference_entries),
        .event_texts = std::move(event_texts),
        .stale = stale,
        .discrepancy_warning = record.discrepancy.detected,
        .discrepancy_message = std::move(record.discrepancy.warning),
        .has_missing_fields = has_missing_fields,
        .linked_record_count = static_cast<std::uint64_t>(linked.size()),
        .event_count = static_cast<std::uint64_t>(events.size()),
        .missing_fields = std::move(record.missing_fields),
        .all_event_texts = std::move(all_event_texts),
        .linked_record_id = std::move(linked_record_id),
        .linked_event_texts = std::move(linked_event_texts),
        .linked_primary_ref = std::move(linked_primary_ref),
    };
}

}  // namespace detail
}  // namespace service::api
