#pragma once

// Conflict notes: a record of one field on which two sources disagree, and the
// rule that finds such a disagreement.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service::sync {

// One disagreement about a field of a recipient. The note owns all its texts;
// nothing in it refers into the data it was built from. Texts are kept exactly
// as given: no trimming, case folding or normalisation.
//
// `existing_value` is the value the incoming one was compared with: the value
// on the previous merged record or, in a note about a preserved manual
// override, the value that was kept.
struct ConflictNote {
    std::string recipient_id;
    std::string field;
    std::optional<std::string> incoming_value;
    std::optional<std::string> existing_value;
    std::string message;

    bool operator==(const ConflictNote&) const = default;
};

// Readable form, for failure messages and logs, built as those of the
// records in service/sync/records.hpp; their layout is not a contract.
std::ostream& operator<<(std::ostream& out, const ConflictNote& value);

// Returns a note when `incoming` and `existing` are both present and their
// bytes differ (case-sensitive), and nothing otherwise: an absent value on
// either side is never a conflict, even against an empty text.
//
// The note copies `recipient_id`, `field` and both values, and its message is
// "field " + field + " differs between providers", with `field` byte for byte.
// A caller that adds notes of its own can then allocate its list once, at the
// size it needs. Never fails. Pure, so it may run on any thread.
[[nodiscard]] std::optional<ConflictNote> field_conflict(std::string_view recipient_id,
                                                         std::optional<std::string_view> incoming,
                                                         std::optional<std::string_view> existing,
                                                         std::string_view field);

// field_conflict's note as a list: one note when there is a conflict, an empty
// list otherwise. The returned list is owned by the caller; a one-note list is
// allocated for exactly one element. Never fails. Pure, so it may run on any
// thread.
[[nodiscard]] std::vector<ConflictNote> detect_field_conflict(
    std::string_view recipient_id, std::optional<std::string_view> incoming,
    std::optional<std::string_view> existing, std::string_view field);

}  // namespace service::sync
