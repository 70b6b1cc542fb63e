#pragma once

// How the durable stores lay the records out in their tables, the same in
// both: the columns in the order their statements read and bind them, and
// the encode/decode pairs over those columns. Not installed: only the
// stores read or write it.
//
// Each pair is a template over the store's own access to its client
// library: a row it reads (StoredRow) and a sink of values it binds
// (FieldSink), in column order. Both are plain types of the store, so the
// library links no database client and nothing here is virtual.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/repository.hpp>
#include <service/sync/records.hpp>

#include "db/record_codec.hpp"

namespace service::db::detail {

// The columns of a recipient as the stores select them, kCount of them. A
// write binds the id on its own (with the versions, which only the update
// has) and the fields from github_id on in this order.
namespace recipient_column {
enum : std::uint8_t {
    kId,
    kVersion,
    kGithubId,
    kShopifyCustomerId,
    kShopifyOrderId,
    kDiscordUsername,
    kDiscordUserId,
    kMissingFields,
    kDiscrepancyDetected,
    kDiscrepancyWarning,
    kOverrideDiscordUsername,
    kExtraText1,
    kExtraText2,
    kExtraText3,
    kExtraList1,
    kExtraList2,
    kCount,
};
}  // namespace recipient_column

// The columns of a linked record as the stores select them; a write binds
// its key and then these, `stamp` included.
namespace linked_column {
enum : std::uint8_t {
    kId,
    kRecipientId,
    kPrimaryRef,
    kSecondaryRef,
    kLabels,
    kStamp,
    kCount,
};
}  // namespace linked_column

// The columns of a record event as the stores select them; a write binds
// its key and then these.
namespace event_column {
enum : std::uint8_t {
    kId,
    kRecordId,
    kText,
    kFirstDetail,
    kSecondDetail,
    kIncluded,
    kStamp,
    kCount,
};
}  // namespace event_column

// One row of a result, read by column. A NULL reads as an empty text from
// bytes() and as nothing from optional().
template <typename Row>
concept StoredRow = requires(const Row& row, int column) {
    { row.bytes(column) } -> std::same_as<std::string>;
    { row.optional(column) } -> std::same_as<std::optional<std::string>>;
    { row.integer(column) } -> std::same_as<std::int64_t>;
    { row.flag(column) } -> std::same_as<bool>;
};

// The values of one statement, bound one after another. A sink keeps views
// of the bytes it is given, which must outlive the statement's execution.
template <typename Sink>
concept FieldSink =
    requires(Sink& sink, std::string_view bytes, const std::optional<std::string>& text,
             std::int64_t number, bool flag) {
        sink.bytes(bytes);
        sink.optional(text);
        sink.integer(number);
        sink.flag(flag);
    };

// A recipient's lists in their byte form, encoded once before a write binds
// them (as often as it runs its statements).
struct EncodedLists {
    std::string missing_fields;
    std::string extra_list_1;
    std::string extra_list_2;
};

[[nodiscard]] inline EncodedLists encode_lists(const sync::MergedRecipient& record) {
    return {
        .missing_fields = encode_texts(record.missing_fields),
        .extra_list_1 = encode_texts(record.extra_list_1),
        .extra_list_2 = encode_texts(record.extra_list_2),
    };
}

// The recipient's fields from github_id on, in column order.
template <FieldSink Sink>
void encode_recipient_fields(Sink& sink, const sync::MergedRecipient& record,
                             const EncodedLists& lists) {
    sink.optional(record.github_id);
    sink.optional(record.shopify_customer_id);
    sink.optional(record.shopify_order_id);
    sink.optional(record.discord_username);
    sink.optional(record.discord_user_id);
    sink.bytes(lists.missing_fields);
    sink.flag(record.discrepancy.detected);
    sink.optional(record.discrepancy.warning);
    sink.optional(record.overrides.discord_username);
    sink.optional(record.extra_text_1);
    sink.optional(record.extra_text_2);
    sink.optional(record.extra_text_3);
    sink.bytes(lists.extra_list_1);
    sink.bytes(lists.extra_list_2);
}

// The recipient `row` holds, or nothing when its lists do not decode.
template <StoredRow Row>
[[nodiscard]] std::optional<sync::MergedRecipient> decode_recipient(const Row& row) {
    namespace column = recipient_column;
    std::optional<std::vector<std::string>> missing_fields =
        decode_texts(row.bytes(column::kMissingFields));
    std::optional<std::vector<std::string>> extra_list_1 =
        decode_texts(row.bytes(column::kExtraList1));
    std::optional<std::vector<std::string>> extra_list_2 =
        decode_texts(row.bytes(column::kExtraList2));
    if (!missing_fields || !extra_list_1 || !extra_list_2) {
        return std::nullopt;
    }
    return sync::MergedRecipient{
        .recipient_id = row.bytes(column::kId),
        .github_id = row.optional(column::kGithubId),
        .shopify_customer_id = row.optional(column::kShopifyCustomerId),
        .shopify_order_id = row.optional(column::kShopifyOrderId),
        .discord_username = row.optional(column::kDiscordUsername),
        .discord_user_id = row.optional(column::kDiscordUserId),
        .missing_fields = std::move(*missing_fields),
        .discrepancy = {.detected = row.flag(column::kDiscrepancyDetected),
                        .warning = row.optional(column::kDiscrepancyWarning)},
        .overrides = {.discord_username = row.optional(column::kOverrideDiscordUsername)},
        .version = row.integer(column::kVersion),
        .extra_text_1 = row.optional(column::kExtraText1),
        .extra_text_2 = row.optional(column::kExtraText2),
        .extra_text_3 = row.optional(column::kExtraText3),
        .extra_list_1 = std::move(*extra_list_1),
        .extra_list_2 = std::move(*extra_list_2),
    };
}

// A linked record's key and columns; `labels` is encode_texts of its labels.
template <FieldSink Sink>
void encode_linked(Sink& sink, std::string_view key, const LinkedRecord& record,
                   std::string_view labels) {
    sink.bytes(key);
    sink.bytes(record.id);
    sink.bytes(record.recipient_id);
    sink.optional(record.primary_ref);
    sink.optional(record.secondary_ref);
    sink.bytes(labels);
    sink.integer(record.stamp);
}

// The linked record `row` holds, or nothing when its labels do not decode.
template <StoredRow Row>
[[nodiscard]] std::optional<LinkedRecord> decode_linked(const Row& row) {
    namespace column = linked_column;
    std::optional<std::vector<std::string>> labels = decode_texts(row.bytes(column::kLabels));
    if (!labels) {
        return std::nullopt;
    }
    return LinkedRecord{
        .id = row.bytes(column::kId),
        .recipient_id = row.bytes(column::kRecipientId),
        .primary_ref = row.optional(column::kPrimaryRef),
        .secondary_ref = row.optional(column::kSecondaryRef),
        .labels = std::move(*labels),
        .stamp = row.integer(column::kStamp),
    };
}

// A record event's key and columns.
template <FieldSink Sink>
void encode_event(Sink& sink, std::string_view key, const RecordEvent& event) {
    sink.bytes(key);
    sink.bytes(event.id);
    sink.bytes(event.record_id);
    sink.bytes(event.text);
    sink.optional(event.first_detail);
    sink.optional(event.second_detail);
    sink.flag(event.included);
    sink.integer(event.stamp);
}

// The record event `row` holds: every column reads as it was written.
template <StoredRow Row>
[[nodiscard]] RecordEvent decode_event(const Row& row) {
    namespace column = event_column;
    return RecordEvent{
        .id = row.bytes(column::kId),
        .record_id = row.bytes(column::kRecordId),
        .text = row.bytes(column::kText),
        .first_detail = row.optional(column::kFirstDetail),
        .second_detail = row.optional(column::kSecondDetail),
        .included = row.flag(column::kIncluded),
        .stamp = row.integer(column::kStamp),
    };
}

}  // namespace service::db::detail
