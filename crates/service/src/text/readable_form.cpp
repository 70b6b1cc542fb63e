/*
 * Writes records of the sync, db and api namespaces to a stream as readable text. Each record's
 * operator<< makes a temporary RecordForm, chains one call per field and closes with end(), which
 * hands back the caller's stream. The field calls share start(), which places the separator and
 * the field name, so their order in a chain is the order of the output. Nested records go through
 * the operator<< of their own type: a MergeResult writes its MergedRecipient, which writes its
 * Discrepancy. The enum overload writes a bare name without a RecordForm.
 */
#include "text/readable_form.hpp"

#include <ostream>

#include <service/api/api_error.hpp>
#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/conflict_notes.hpp>
#include <service/sync/merge.hpp>
#include <service/sync/records.hpp>

#include "api/escape.hpp"

namespace service {
namespace text {

// The escaper appends to a std::string, so the quoted text is built in memory first and reaches
// the stream in a single write. An empty text gives a pair of quotes.
void write_quoted(std::ostream& out, std::string_view text) {
    // Quoted as the ApiError debug form quotes its message.
    std::string quoted = "\"";
    api::detail::append_escaped(quoted, text);
    quoted += '"';
    out << quoted;
}

// Keeps a reference to the stream, which must outlive the form. The name is written as it is,
// without quotes or escaping.
RecordForm::RecordForm(std::ostream& out, std::string_view name) : out_(out) {
    out_ << name << '{';
}

// Must run exactly once per field, before the value is written. The first call writes no separator
// and clears first_, and later calls put ", " in front: "expected: 3", then ", actual: 4".
void RecordForm::start(std::string_view name) {
    out_ << (first_ ? "" : ", ") << name << ": ";
    first_ = false;
}

// A std::string argument arrives here through the inline overload in the header. Without that
// overload the call would be ambiguous, since a std::string converts equally well to a string_view
// and to an optional.
RecordForm& RecordForm::text(std::string_view name, std::string_view value) {
    start(name);
    write_quoted(out_, value);
    return *this;
}

// A present but empty text shows as "" and a missing one as the bare word absent. The quotes also
// tell a missing value from a text that happens to read "absent".
RecordForm& RecordForm::text(std::string_view name, const std::optional<std::string>& value) {
    start(name);
    if (value) {
        write_quoted(out_, *value);
    } else {
        out_ << "absent";
    }
    return *this;
}

// Each element is quoted on its own, so a comma inside a text can't be taken for a separator. Two
// elements a and b give ["a", "b"], and an empty list gives [].
RecordForm& RecordForm::texts(std::string_view name, const std::vector<std::string>& values) {
    start(name);
    out_ << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        out_ << (i == 0 ? "" : ", ");
        write_quoted(out_, values[i]);
    }
    out_ << ']';
    return *this;
}

// Signed and unsigned values have separate overloads, so each keeps its full range without a
// conversion. An argument of plain int matches both equally well and doesn't compile without a
// cast.
RecordForm& RecordForm::number(std::string_view name, std::int64_t value) {
    start(name);
    out_ << value;
    return *this;
}

RecordForm& RecordForm::number(std::string_view name, std::uint64_t value) {
    start(name);
    out_ << value;
    return *this;
}

// The words are written out here, so the result doesn't depend on the stream's boolalpha setting.
RecordForm& RecordForm::flag(std::string_view name, bool value) {
    start(name);
    out_ << (value ? "true" : "false");
    return *this;
}

// The destructor writes nothing, so a chain without this call leaves the form unclosed. The result
// is the caller's stream and not the temporary form, so an operator<< can return it directly.
std::ostream& RecordForm::end() {
    return out_ << '}';
}

}  // namespace text

namespace sync {

// Lives in the namespace of its type, as do the other operators here, so that argument-dependent
// lookup finds it from the RecordForm templates. Each text call picks its overload by the field's
// type, so only an optional field can show as absent.
std::ostream& operator<<(std::ostream& out, const UpstreamProfile& value) {
    return text::RecordForm(out, "UpstreamProfile")
        .text("github_id", value.github_id)
        .text("discord_username", value.discord_username)
        .text("discord_user_id", value.discord_user_id)
        .text("spare_text_1", value.spare_text_1)
        .text("spare_text_2", value.spare_text_2)
        .text("recipient_id", value.recipient_id)
        .text("spare_text_3", value.spare_text_3)
        .text("extra_text_1", value.extra_text_1)
        .text("spare_text_4", value.spare_text_4)
        .text("extra_text_2", value.extra_text_2)
        .text("extra_text_3", value.extra_text_3)
        .texts("extra_list_1", value.extra_list_1)
        .texts("extra_list_2", value.extra_list_2)
        .end();
}

std::ostream& operator<<(std::ostream& out, const ShopifyCustomerLink& value) {
    return text::RecordForm(out, "ShopifyCustomerLink")
        .text("recipient_id", value.recipient_id)
        .text("github_id", value.github_id)
        .text("shopify_customer_id", value.shopify_customer_id)
        .texts("missing_fields", value.missing_fields)
        .end();
}

std::ostream& operator<<(std::ostream& out, const ShopifyShipment& value) {
    return text::RecordForm(out, "ShopifyShipment")
        .text("order_id", value.order_id)
        .text("fulfillment_status", value.fulfillment_status)
        .text("tracking_status", value.tracking_status)
        .end();
}

std::ostream& operator<<(std::ostream& out, const Discrepancy& value) {
    return text::RecordForm(out, "Discrepancy")
        .flag("detected", value.detected)
        .text("warning", value.warning)
        .end();
}

std::ostream& operator<<(std::ostream& out, const ManualOverrides& value) {
    return text::RecordForm(out, "ManualOverrides")
        .text("discord_username", value.discord_username)
        .end();
}

// The discrepancy and the overrides are records, each written by a form with its own first_ flag.
// Their separators start afresh and the outer ones carry on: overrides:
// ManualOverrides{discord_username: "override"}, version: 7.
std::ostream& operator<<(std::ostream& out, const MergedRecipient& value) {
    return text::RecordForm(out, "MergedRecipient")
        .text("recipient_id", value.recipient_id)
        .text("github_id", value.github_id)
        .text("shopify_customer_id", value.shopify_customer_id)
        .text("shopify_order_id", value.shopify_order_id)
        .text("discord_username", value.discord_username)
        .text("discord_user_id", value.discord_user_id)
        .texts("missing_fields", value.missing_fields)
        .value("discrepancy", value.discrepancy)
        .value("overrides", value.overrides)
        .number("version", value.version)
        .text("extra_text_1", value.extra_text_1)
        .text("extra_text_2", value.extra_text_2)
        .text("extra_text_3", value.extra_text_3)
        .texts("extra_list_1", value.extra_list_1)
        .texts("extra_list_2", value.extra_list_2)
        .end();
}

// With no previous recipient the last field reads "previous: absent"; otherwise the whole
// MergedRecipient form is nested there.
std::ostream& operator<<(std::ostream& out, const MergeInput& value) {
    return text::RecordForm(out, "MergeInput")
        .value("upstream", value.upstream)
        .value("shopify_customer", value.shopify_customer)
        .value("shopify_shipment", value.shopify_shipment)
        .optional("previous", value.previous)
        .end();
}

std::ostream& operator<<(std::ostream& out, const ConflictNote& value) {
    return text::RecordForm(out, "ConflictNote")
        .text("recipient_id", value.recipient_id)
        .text("field", value.field)
        .text("incoming_value", value.incoming_value)
        .text("existing_value", value.existing_value)
        .text("message", value.message)
        .end();
}

// Notes appear in the order of the vector, each as a full ConflictNote form, and a merge without
// notes ends in "conflict_notes: []".
std::ostream& operator<<(std::ostream& out, const MergeResult& value) {
    return text::RecordForm(out, "MergeResult")
        .value("recipient", value.recipient)
        .values("conflict_notes", value.conflict_notes)
        .end();
}

}  // namespace sync

namespace db {

std::ostream& operator<<(std::ostream& out, const LinkedRecord& value) {
    return text::RecordForm(out, "LinkedRecord")
        .text("id", value.id)
        .text("recipient_id", value.recipient_id)
        .text("primary_ref", value.primary_ref)
        .text("secondary_ref", value.secondary_ref)
        .texts("labels", value.labels)
        .number("stamp", value.stamp)
        .end();
}

std::ostream& operator<<(std::ostream& out, const RecordEvent& value) {
    return text::RecordForm(out, "RecordEvent")
        .text("id", value.id)
        .text("record_id", value.record_id)
        .text("text", value.text)
        .text("first_detail", value.first_detail)
        .text("second_detail", value.second_detail)
        .flag("included", value.included)
        .number("stamp", value.stamp)
        .end();
}

std::ostream& operator<<(std::ostream& out, const VersionConflict& value) {
    return text::RecordForm(out, "VersionConflict")
        .number("expected", value.expected)
        .number("actual", value.actual)
        .end();
}

// Linked records and events are two separate flat lists. An event shows which record it belongs to
// only through its record_id.
std::ostream& operator<<(std::ostream& out, const RecipientBundle& value) {
    return text::RecordForm(out, "RecipientBundle")
        .value("record", value.record)
        .values("linked", value.linked)
        .values("events", value.events)
        .end();
}

}  // namespace db

namespace api {

// Writes the name from to_string without quotes or braces, so ApiErrorKind::Conflict shows as
// Conflict.
std::ostream& operator<<(std::ostream& out, ApiErrorKind kind) {
    return out << to_string(kind);
}

std::ostream& operator<<(std::ostream& out, const ReferenceEntry& value) {
    return text::RecordForm(out, "ReferenceEntry")
        .text("kind", value.kind)
        .text("value", value.value)
        .text("note", value.note)
        .end();
}

// The reference entries are records and go through values(), while the lists of strings go through
// texts(). Passing strings to values() would compile too, but would write them without quotes or
// escaping.
std::ostream& operator<<(std::ostream& out, const RecipientSnapshot& value) {
    return text::RecordForm(out, "RecipientSnapshot")
        .text("recipient_id", value.recipient_id)
        .text("display_name", value.display_name)
        .text("discord_username", value.discord_username)
        .text("discord_user_id", value.discord_user_id)
        .text("shopify_customer_id", value.shopify_customer_id)
        .text("shopify_order_id", value.shopify_order_id)
        .text("reserved_text_1", value.reserved_text_1)
        .text("primary_ref", value.primary_ref)
        .text("reserved_text_2", value.reserved_text_2)
        .values("reference_entries", value.reference_entries)
        .texts("event_texts", value.event_texts)
        .flag("stale", value.stale)
        .flag("discrepancy_warning", value.discrepancy_warning)
        .text("discrepancy_message", value.discrepancy_message)
        .flag("has_missing_fields", value.has_missing_fields)
        .number("linked_record_count", value.linked_record_count)
        .number("event_count", value.event_count)
        .texts("missing_fields", value.missing_fields)
        .texts("all_event_texts", value.all_event_texts)
        .text("linked_record_id", value.linked_record_id)
        .texts("linked_event_texts", value.linked_event_texts)
        .text("linked_primary_ref", value.linked_primary_ref)
        .end();
}

}  // namespace api
}  // namespace service
