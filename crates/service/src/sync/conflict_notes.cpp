/*
 * Compares an incoming and an existing text for one field and, when both are present and differ,
 * builds a note that owns copies of its texts. detect_field_conflict adds no rule of its own: it
 * calls field_conflict and returns the answer as a list of no or one note.
 */
#include <utility>

#include <service/sync/conflict_notes.hpp>

namespace service::sync {
namespace {

constexpr std::string_view kFieldConflictPrefix = "field ";
constexpr std::string_view kFieldConflictSuffix = " differs between providers";

}  // namespace

std::optional<ConflictNote> field_conflict(std::string_view recipient_id,
                                           std::optional<std::string_view> incoming,
                                           std::optional<std::string_view> existing,
                                           std::string_view field) {
    // Presence is tested first, since reading an absent optional is undefined. The comparison is
    // byte for byte, so an empty text counts as a value and conflicts with "octo".
    if (!incoming.has_value() || !existing.has_value() || *incoming == *existing) {
        return std::nullopt;
    }

    std::string message;
    // For a 16-byte field name this reserves 6 + 16 + 26 = 48 bytes, so no append has to regrow
    // the string.
    message.reserve(kFieldConflictPrefix.size() + field.size() + kFieldConflictSuffix.size());
    message.append(kFieldConflictPrefix).append(field).append(kFieldConflictSuffix);
    return ConflictNote{
        .recipient_id = std::string(recipient_id),
        .field = std::string(field),
        .incoming_value = std::string(*incoming),
        .existing_value = std::string(*existing),
        .message = std::move(message),
    };
}

std::vector<ConflictNote> detect_field_conflict(std::string_view recipient_id,
                                                std::optional<std::string_view> incoming,
                                                std::optional<std::string_view> existing,
                                                std::string_view field) {
    std::optional<ConflictNote> note = field_conflict(recipient_id, incoming, existing, field);
    if (!note.has_value()) {
        return {};
    }
    std::vector<ConflictNote> notes;
    notes.reserve(1);
    notes.push_back(std::move(*note));
    return notes;
}

}  // namespace service::sync
