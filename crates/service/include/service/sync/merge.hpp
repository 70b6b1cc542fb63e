#pragma once

// The merge pipeline: one recipient's provider data and previous merged record
// in, one merged record and its conflict notes out.

#include <iosfwd>
#include <string_view>
#include <vector>

#include <service/sync/conflict_notes.hpp>
#include <service/sync/records.hpp>

namespace service::sync {

// The warning a merged record carries when the merge found disagreeing
// sources or missing fields.
inline constexpr std::string_view kDiscrepancyWarning =
    "Recipient data differs across providers or is incomplete";

// Message of the note that says a manual override won over the upstream value.
inline constexpr std::string_view kOverridePreservedMessage = "manual override preserved";

// The one field the merge checks for conflicts, named as in the records.
inline constexpr std::string_view kDiscordUsernameField = "discord_username";

// What one merge produces. The result owns the record and the notes.
struct MergeResult {
    MergedRecipient recipient;
    // Notes in the order they were found: at most one "differs between
    // providers" note, always first, then at most one override note.
    std::vector<ConflictNote> conflict_notes;

    bool operator==(const MergeResult&) const = default;
};

// Readable form, for failure messages and logs, built as those of the
// records in service/sync/records.hpp; their layout is not a contract.
std::ostream& operator<<(std::ostream& out, const MergeResult& value);

// Merges one recipient. Never fails and has no effects beyond its result.
//
// Each merged field has exactly one source, with no fallback between
// providers: the identity (recipient_id, github_id, stored as present), the
// Discord user id and the extra_* values come from `upstream`; the customer id
// and `missing_fields` from `shopify_customer`; the order id from
// `shopify_shipment`; `overrides` and `version` from `previous` (a default
// ManualOverrides and 0 without one). `discord_username` is the carried
// override when present, else the upstream value.
//
// Notes: the upstream Discord user name is checked against the previous
// record's effective name with field_conflict; then, when the chosen
// name differs from the upstream one (only possible with an override), a
// kOverridePreservedMessage note is appended. `discrepancy` is set, with
// kDiscrepancyWarning, when the first check found a conflict or
// `missing_fields` is non-empty; the override note never affects it.
//
// Consumes `input`: what the result keeps is moved out of it, so only the
// notes and the warning allocate texts of their own, and the note list is
// allocated once, at its final size. Pure and stateless, so
// separate merges may run on separate threads.
[[nodiscard]] MergeResult merge_recipient(MergeInput input);

}  // namespace service::sync
