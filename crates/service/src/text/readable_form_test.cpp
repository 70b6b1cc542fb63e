/*
 * Pins the exact text of the readable forms by streaming records into a string and comparing the
 * whole result. One test covers field order, nesting, lists and absent values, reusing the
 * expected form of one sample recipient inside the larger records. The other covers escaping and
 * ties it to the debug form of an API error.
 */
#include "text/readable_form.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <service/api/api_error.hpp>
#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>
#include <service/sync/records.hpp>

#include "testing/recipient_builder.hpp"

namespace service {
namespace {

// Takes any type with an operator<<, records and enums alike. Calling str() on the moved stream
// lets the text be moved out of it.
template <class Value>
std::string form_of(const Value& value) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
}

// Leaves shopify_customer_id, the extra texts and extra_list_1 unset, so that one form shows
// absent values and an empty list beside filled ones.
sync::MergedRecipient recipient() {
    return test_inputs::RecipientBuilder("octocat")
        .github_id("gh-1")
        .shopify_order_id("o1")
        .discord_username("override")
        .discord_user_id("1")
        .missing_fields({"shopify_customer_id"})
        .discrepancy(true, "differs")
        .override_discord_username("override")
        .version(7)
        .extra_list_2({"a", "b"})
        .build();
}

// Must match recipient() field by field. Adjacent literals join without a gap, so each piece
// carries its own trailing comma and space.
constexpr std::string_view kRecipientForm =
    R"(MergedRecipient{recipient_id: "octocat", github_id: "gh-1", shopify_customer_id: absent, )"
    R"(shopify_order_id: "o1", discord_username: "override", discord_user_id: "1", )"
    R"(missing_fields: ["shopify_customer_id"], )"
    R"(discrepancy: Discrepancy{detected: true, warning: "differs"}, )"
    R"(overrides: ManualOverrides{discord_username: "override"}, version: 7, )"
    R"(extra_text_1: absent, extra_text_2: absent, extra_text_3: absent, extra_list_1: [], )"
    R"(extra_list_2: ["a", "b"]})";

TEST(ReadableForm, ShowsEveryFieldInOrder) {
    EXPECT_EQ(form_of(db::VersionConflict{.expected = 3, .actual = 4}),
              "VersionConflict{expected: 3, actual: 4}");
    EXPECT_EQ(form_of(recipient()), kRecipientForm);
    const sync::MergeResult result{
        .recipient = recipient(),
        .conflict_notes = {{.recipient_id = "octocat",
                            .field = "discord_username",
                            .incoming_value = "octo",
                            .existing_value = std::nullopt,
                            .message = "manual override preserved"}},
    };
    // The end of the expected text closes the note, the list and the MergeResult, in that order.
    // The constant is a string_view and has to become a std::string before + can join it.
    EXPECT_EQ(form_of(result),
              "MergeResult{recipient: " + std::string(kRecipientForm) +
                  R"(, conflict_notes: [ConflictNote{recipient_id: "octocat", )"
                  R"(field: "discord_username", incoming_value: "octo", existing_value: absent, )"
                  R"(message: "manual override preserved"}]})");
    EXPECT_EQ(
        form_of(db::RecipientBundle{.record = recipient(), .linked = {}, .events = {}}),
        "RecipientBundle{record: " + std::string(kRecipientForm) + ", linked: [], events: []}");
    EXPECT_EQ(form_of(api::ApiErrorKind::Conflict), "Conflict");
}

// The sample holds a quote, a line break and the byte 0xff, which is not valid UTF-8 and comes out
// as \x{ff}.
TEST(ReadableForm, QuotesTextsAsTheDebugFormDoes) {
    const std::string text = "say \"hi\"\n\xff";
    EXPECT_EQ(form_of(api::ReferenceEntry{.kind = "", .value = text, .note = std::nullopt}),
              R"(ReferenceEntry{kind: "", value: "say \"hi\"\n\x{ff}", note: absent})");
    // The quoted part is byte for byte the debug form's.
    const std::string debug = api::debug_form(api::ApiError::not_found(text));
    std::ostringstream quoted;
    text::write_quoted(quoted, text);
    EXPECT_EQ("NotFound(" + quoted.str() + ")", debug);
}

}  // namespace
}  // namespace service
