#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <service/sync/merge.hpp>

#include "sync/merged_record.hpp"

namespace service::sync {

MergeResult merge_recipient(MergeInput input) {
    UpstreamProfile& upstream = input.upstream;
    std::optional<MergedRecipient>& previous = input.previous;

    ManualOverrides overrides =
        previous.has_value() ? std::move(previous->overrides) : ManualOverrides{};

    // The existing value is the previous record's effective name, not its
    // override: a conflict is a disagreement with what was shown last time.
    std::optional<std::string_view> existing_name;
    if (previous.has_value()) {
        existing_name = as_view(previous->discord_username);
    }
    std::optional<ConflictNote> conflict =
        field_conflict(upstream.recipient_id, as_view(upstream.discord_username), existing_name,
                       kDiscordUsernameField);

    // Settled before the override note is considered, so a preserved
    // override on its own never flags the record.
    const bool detected = conflict.has_value() || !input.shopify_customer.missing_fields.empty();
    Discrepancy discrepancy =
        detected ? Discrepancy{.detected = true, .warning = std::string(kDiscrepancyWarning)}
                 : Discrepancy{};

    std::optional<std::string> discord_username;
    bool override_noted = false;
    if (overrides.discord_username.has_value()) {
        // The override must live on in `overrides` for the next merge, so the
        // effective name is a copy of it.
        discord_username = overrides.discord_username;
        override_noted = !same_text(discord_username, upstream.discord_username);
    } else {
        discord_username = std::move(upstream.discord_username);
    }

    // Both notes are known by now, so the list is allocated once, at its
    // final size (none at all without notes).
    std::vector<ConflictNote> notes;
    notes.reserve(static_cast<std::size_t>(conflict.has_value()) +
                  static_cast<std::size_t>(override_noted));
    if (conflict.has_value()) {
        notes.push_back(std::move(*conflict));
    }
    if (override_noted) {
        notes.push_back(ConflictNote{
            .recipient_id = upstream.recipient_id,
            .field = std::string(kDiscordUsernameField),
            // The upstream name is not used anywhere else once an override
            // wins, so the note can take it.
            .incoming_value = std::move(upstream.discord_username),
            .existing_value = discord_username,
            .message = std::string(kOverridePreservedMessage),
        });
    }

    const std::int64_t version = previous.has_value() ? previous->version : 0;

    return MergeResult{
        .recipient = detail::assemble_merged(input, std::move(discord_username),
                                             std::move(discrepancy), std::move(overrides), version),
        .conflict_notes = std::move(notes),
    };
}

}  // namespace service::sync
