// merge_recipient on inputs decoded from the bytes, with and without a
// previous record. Every result is checked against the merge's rules: each
// field from its one source, the override kept, the version carried, the
// discrepancy set exactly when detected, and the notes (at most two, in their
// fixed order) exactly the ones the rules call for. detect_field_conflict is
// checked on its own as well, with field names the merge never uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/sync/conflict_notes.hpp>
#include <service/sync/merge.hpp>
#include <service/sync/records.hpp>

#include "byte_reader.hpp"
#include "check.hpp"

namespace {

using service::sync::ConflictNote;
using service::sync::Discrepancy;
using service::sync::ManualOverrides;
using service::sync::MergedRecipient;
using service::sync::MergeInput;
using service::sync::MergeResult;
using service::sync::ShopifyCustomerLink;
using service::sync::ShopifyShipment;
using service::sync::UpstreamProfile;

// Written out here rather than taken from the library's constants, so a
// wrong constant is caught too.
constexpr std::string_view kWarning = "Recipient data differs across providers or is incomplete";
// The texts here are compared whole, so a change of wording in the library has to be made here as
// well.
constexpr std::string_view kOverrideMessage = "manual override preserved";
constexpr std::string_view kField = "discord_username";
// The leading space belongs to the text: differs_message puts the field name directly before it.
constexpr std::string_view kDiffersSuffix = " differs between providers";

using OptionalText = std::optional<std::string>;

// Discord user names come mostly from a few values, so that upstream, the
// previous record and the override often agree, differ only in case, or one
// of them is absent or empty.
OptionalText discord_name(fuzz::ByteReader& in) {
    // An absent name and an empty one are separate cases because the rules checked below test
    // presence, not emptiness: an empty name still conflicts with another and still counts as an
    // override.
    switch (in.below(6)) {
        case 0:
            return std::nullopt;
        case 1:
            return "";
        case 2:
            return "octo";
        // Differs from case 2 only in its first letter. The names are compared exactly, so "octo"
        // against "Octo" has to give a conflict note.
        case 3:
            return "Octo";
        case 4:
            return "upstream";
        default:
            return in.text();
    }
}

// Duplicates and any order are allowed, since the merge has to pass the list on as it stands. A
// count of 0 matters too: with an empty list, only a conflict note can make the merge detect a
// discrepancy.
std::vector<std::string> missing_fields(fuzz::ByteReader& in) {
    std::vector<std::string> fields;
    const std::size_t count = in.below(4);
    for (std::size_t i = 0; i < count; ++i) {
        switch (in.below(3)) {
            case 0:
                fields.emplace_back("shopify_customer_id");
                break;
            case 1:
                fields.emplace_back("stale");
                break;
            default:
                fields.push_back(in.text());
        }
    }
    return fields;
}

// The merge has to carry the version without arithmetic or special cases. The two limits would
// expose an increment or a decrement, and the negative values a test that takes them for "no
// version".
std::int64_t version(fuzz::ByteReader& in) {
    constexpr std::array<std::int64_t, 6> kVersions = {0,
                                                       1,
                                                       7,
                                                       -1,
                                                       std::numeric_limits<std::int64_t>::max(),
                                                       std::numeric_limits<std::int64_t>::min()};
    // The draw has one value more than the table has entries: 0 to 5 pick an entry, and 6 reads a
    // free 64-bit number instead. The size test also keeps the index in range.
    const std::size_t choice = in.below(kVersions.size() + 1);
    return choice < kVersions.size() ? kVersions[choice] : in.int64();
}

// Fields are drawn independently of the upstream ones, so a merge that fell back to the previous
// record would show up as a mismatch. The discrepancy's flag and warning are drawn apart as well,
// so the record may hold a pair that a merge result may not, such as a warning with nothing
// detected; the merge has to work out its own pair.
MergedRecipient previous_record(fuzz::ByteReader& in) {
    return MergedRecipient{
        .recipient_id = in.text(),
        .github_id = in.optional_text(),
        .shopify_customer_id = in.optional_text(),
        .shopify_order_id = in.optional_text(),
        .discord_username = discord_name(in),
        .discord_user_id = in.optional_text(),
        .missing_fields = missing_fields(in),
        .discrepancy = Discrepancy{.detected = in.flag(), .warning = in.optional_text()},
        .overrides = ManualOverrides{.discord_username = discord_name(in)},
        .version = version(in),
        .extra_text_1 = in.optional_text(),
        .extra_text_2 = in.optional_text(),
        .extra_text_3 = in.optional_text(),
        .extra_list_1 = in.texts(),
        .extra_list_2 = in.texts(),
    };
}

// The upstream profile and the customer link each get their own recipient_id and github_id, so
// check_merge can tell which one the merge used. Adding, removing or moving a read shifts the
// bytes of the fields after it, and saved inputs then decode to something else.
MergeInput merge_input(fuzz::ByteReader& in) {
    // Braced initialisers run in order, so the fields read the bytes in the
    // order they are declared.
    MergeInput input{
        .upstream =
            UpstreamProfile{
                .github_id = in.text(),
                .discord_username = discord_name(in),
                .discord_user_id = in.optional_text(),
                .spare_text_1 = in.optional_text(),
                .spare_text_2 = in.optional_text(),
                .recipient_id = in.text(),
                .spare_text_3 = in.optional_text(),
                .extra_text_1 = in.optional_text(),
                .spare_text_4 = in.optional_text(),
                .extra_text_2 = in.optional_text(),
                .extra_text_3 = in.optional_text(),
                .extra_list_1 = in.texts(),
                .extra_list_2 = in.texts(),
            },
        .shopify_customer =
            ShopifyCustomerLink{
                .recipient_id = in.text(),
                .github_id = in.text(),
                .shopify_customer_id = in.optional_text(),
                .missing_fields = missing_fields(in),
            },
        .shopify_shipment =
            ShopifyShipment{
                .order_id = in.optional_text(),
                .fulfillment_status = in.optional_text(),
                .tracking_status = in.optional_text(),
            },
        .previous = std::nullopt,
    };
    // Read after the other fields, so whether a previous record exists does not change how the
    // bytes before it are decoded.
    if (in.flag()) {
        input.previous = previous_record(in);
    }
    return input;
}

// For "discord_username" this gives "field discord_username differs between providers".
std::string differs_message(std::string_view field) {
    return "field " + std::string(field) + std::string(kDiffersSuffix);
}

// Works out from the two values alone whether a note is due, then compares the whole note, so a
// swap of incoming and existing values fails as well.
void check_field_conflict(std::string_view recipient_id, const OptionalText& incoming,
                          const OptionalText& existing, std::string_view field) {
    const std::vector<ConflictNote> notes = service::sync::detect_field_conflict(
        recipient_id, service::sync::as_view(incoming), service::sync::as_view(existing), field);
    // Presence is tested before the values are read. An absent side means no conflict, while an
    // empty string is a value: "" against "octo" gives one note, "octo" against "octo" none.
    const bool conflict = incoming.has_value() && existing.has_value() && *incoming != *existing;
    fuzz::check(notes.size() == (conflict ? 1U : 0U),
                "detect_field_conflict: one note exactly when both values are present and differ");
    if (conflict) {
        const ConflictNote expected{
            .recipient_id = std::string(recipient_id),
            .field = std::string(field),
            .incoming_value = incoming,
            .existing_value = existing,
            .message = differs_message(field),
        };
        // The count check above has to come first, because front() needs a note to be there.
        fuzz::check(notes.front() == expected,
                    "detect_field_conflict: the note copies its arguments and names the field");
    }
}

// Rebuilds what the merge should give from the input alone, so the input must be the very one that
// produced the result. The first checks state narrow rules with their own messages; the exact list
// of notes is compared near the end.
void check_merge(const MergeInput& input, const MergeResult& result) {
    const UpstreamProfile& upstream = input.upstream;
    const MergedRecipient& merged = result.recipient;
    const std::vector<ConflictNote>& notes = result.conflict_notes;
    const std::optional<MergedRecipient>& previous = input.previous;

    // The invariants every merged record has.
    fuzz::check(merged.github_id.has_value(), "github_id is present");
    fuzz::check(merged.github_id == upstream.github_id, "github_id is upstream's");
    // Comparing the two flags covers both directions: a warning without a detection fails, and so
    // does a detection without a warning.
    fuzz::check(merged.discrepancy.warning.has_value() == merged.discrepancy.detected,
                "the warning is present exactly when a discrepancy is detected");
    if (merged.discrepancy.warning.has_value()) {
        fuzz::check(*merged.discrepancy.warning == kWarning, "the warning has its fixed text");
    }
    // The merge does not count up: a previous version of 7 stays 7.
    fuzz::check(merged.version == (previous ? previous->version : 0),
                "the version is the previous record's, or 0 without one");
    fuzz::check(notes.size() <= 2, "at most two notes");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const ConflictNote& note = notes[i];
        fuzz::check(note.recipient_id == upstream.recipient_id && note.field == kField,
                    "every note is about the upstream recipient's discord_username");
        const bool differs = note.message == differs_message(kField);
        const bool override_kept = note.message == kOverrideMessage;
        fuzz::check(differs || override_kept, "a note is a conflict or an override note");
        // Together with the next check this fixes the order and rules out two notes of one kind.
        // With two notes, index 0 must be the conflict and index 1 the override; a single note of
        // either kind is both first and last.
        fuzz::check(!differs || i == 0, "a \"differs between providers\" note only comes first");
        fuzz::check(!override_kept || i + 1 == notes.size(), "an override note only comes last");
    }

    // Each field from its one source.
    const ManualOverrides carried = previous ? previous->overrides : ManualOverrides{};
    fuzz::check(merged.overrides == carried, "the overrides are carried from the previous record");
    // Presence decides, so an empty override still wins over "octo" from upstream. Without an
    // override the result is upstream's name even when that is absent; the previous record's name
    // is no fallback.
    fuzz::check(merged.discord_username == (carried.discord_username ? carried.discord_username
                                                                     : upstream.discord_username),
                "discord_username is the override when there is one, else upstream's");
    fuzz::check(merged.recipient_id == upstream.recipient_id, "recipient_id is upstream's");
    fuzz::check(merged.shopify_customer_id == input.shopify_customer.shopify_customer_id,
                "shopify_customer_id is the customer link's, with no fallback");
    fuzz::check(merged.shopify_order_id == input.shopify_shipment.order_id,
                "shopify_order_id is the shipment's, with no fallback");
    fuzz::check(merged.discord_user_id == upstream.discord_user_id,
                "discord_user_id is upstream's");
    // The previous record's own list must not be added or kept.
    fuzz::check(merged.missing_fields == input.shopify_customer.missing_fields,
                "missing_fields are the customer link's");
    fuzz::check(merged.extra_text_1 == upstream.extra_text_1 &&
                    merged.extra_text_2 == upstream.extra_text_2 &&
                    merged.extra_text_3 == upstream.extra_text_3 &&
                    merged.extra_list_1 == upstream.extra_list_1 &&
                    merged.extra_list_2 == upstream.extra_list_2,
                "the extra values pass through from upstream unchanged");

    // The notes the rules call for, and nothing else.
    std::vector<ConflictNote> expected_notes;
    const OptionalText existing = previous ? previous->discord_username : std::nullopt;
    // Compares with the name the previous record held, not with its override. Take upstream
    // "octo", previous name "Octo" and override "upstream": this note carries "Octo" as the
    // existing value, and the override note below carries "upstream".
    if (upstream.discord_username && existing && *upstream.discord_username != *existing) {
        expected_notes.push_back(ConflictNote{
            .recipient_id = upstream.recipient_id,
            .field = std::string(kField),
            .incoming_value = upstream.discord_username,
            .existing_value = existing,
            .message = differs_message(kField),
        });
    }
    // Taken before the override note is added, because that note alone does not count as a
    // discrepancy.
    const bool conflict_found = !expected_notes.empty();
    // Here the optionals themselves are compared, so an override with no upstream name also calls
    // for a note, with an absent incoming value. The conflict rule above needs both values
    // present.
    if (carried.discord_username && carried.discord_username != upstream.discord_username) {
        expected_notes.push_back(ConflictNote{
            .recipient_id = upstream.recipient_id,
            .field = std::string(kField),
            .incoming_value = upstream.discord_username,
            .existing_value = carried.discord_username,
            .message = std::string(kOverrideMessage),
        });
    }
    fuzz::check(notes == expected_notes,
                "a conflict note exactly when upstream and previous names are present and "
                "differ, then an override note exactly when an override differs from upstream");
    fuzz::check(merged.discrepancy.detected ==
                    (conflict_found || !input.shopify_customer.missing_fields.empty()),
                "a discrepancy is detected exactly on a conflict note or missing fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(std::span<const std::uint8_t>(data, size));
    const MergeInput input = merge_input(in);

    const MergeResult result = service::sync::merge_recipient(input);
    check_merge(input, result);
    // Catches a result that depends on anything besides the input, such as state left over from
    // the first call.
    fuzz::check(service::sync::merge_recipient(input) == result,
                "the same input merges to the same result");

    // What one merge hands to the next travels in its record: merging again
    // with the result as the previous record must keep the rules too.
    MergeInput again = input;
    // The merged name becomes the existing one. Say upstream is "Octo", the override "octo" and
    // the first previous record had no name: the first merge gives only the override note, the
    // second also a conflict note, because "octo" is now the previous name. Without an override
    // the second merge finds equal names and gives no note.
    again.previous = result.recipient;
    check_merge(again, service::sync::merge_recipient(again));

    // The conflict rule on its own, with the field name the merge uses and
    // with one it never uses.
    const OptionalText existing = input.previous ? input.previous->discord_username : std::nullopt;
    check_field_conflict(input.upstream.recipient_id, input.upstream.discord_username, existing,
                         kField);
    // The customer link's github_id serves here as an arbitrary field name. It has to appear
    // unchanged in both the note's field and its message, even when it is empty.
    check_field_conflict(input.shopify_customer.recipient_id, input.upstream.discord_username,
                         existing, input.shopify_customer.github_id);
    return 0;
}
