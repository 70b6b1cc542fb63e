// The scenario runner: three end-to-end scenarios of the service library,
// handed to the test harness as a static table.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <harness/harness.hpp>
#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>

namespace {

using namespace service;
using OptionalText = std::optional<std::string_view>;

// The upstream profile every scenario starts from: recipient "octocat" with
// GitHub id "gh-1" and Discord account "1", under the given Discord user name.
sync::UpstreamProfile upstream_profile(std::string discord_username) {
    // Designated initialisers have to follow the order in which the struct declares its members,
    // so a new field goes in at its declared position.
    return {
        .github_id = "gh-1",
        .discord_username = std::move(discord_username),
        .discord_user_id = "1",
        .spare_text_1 = std::nullopt,
        .spare_text_2 = std::nullopt,
        .recipient_id = "octocat",
        .spare_text_3 = std::nullopt,
        .extra_text_1 = std::nullopt,
        .spare_text_4 = std::nullopt,
        .extra_text_2 = std::nullopt,
        .extra_text_3 = std::nullopt,
        .extra_list_1 = {},
        .extra_list_2 = {},
    };
}

// Repeats the recipient and GitHub ids of upstream_profile, so both inputs describe one recipient.
// Only the Shopify id and the list of missing fields vary: "shop-1" with an empty list for a
// linked customer, nullopt with "shopify_customer_id" for an unlinked one.
sync::ShopifyCustomerLink customer_link(std::optional<std::string> shopify_customer_id,
                                        std::vector<std::string> missing_fields) {
    return {
        .recipient_id = "octocat",
        .github_id = "gh-1",
        .shopify_customer_id = std::move(shopify_customer_id),
        .missing_fields = std::move(missing_fields),
    };
}

// Merges a recipient with no previous record, then checks that the GitHub id, the customer id and
// the order id all reach the result.
void merge_precedence_prefers_github_identity_and_shopify_shipment() {
    sync::MergeInput input{
        .upstream = upstream_profile("octo"),
        .shopify_customer = customer_link("shop-1", {}),
        .shopify_shipment = {.order_id = "o1",
                             .fulfillment_status = "Shipped",
                             .tracking_status = "In Transit"},
        .previous = std::nullopt,
    };

    // The input is given away here, so the checks below compare with literals rather than with its
    // fields.
    const sync::MergeResult result = sync::merge_recipient(std::move(input));

    // Comparing optionals makes an absent id a failed check rather than an invalid dereference.
    harness::check_eq(sync::as_view(result.recipient.github_id), OptionalText("gh-1"));
    harness::check_eq(sync::as_view(result.recipient.shopify_customer_id), OptionalText("shop-1"));
    harness::check_eq(result.recipient.shopify_order_id, std::optional<std::string>("o1"));
}

// Sets a stored record against newer input that disagrees with it: GitHub id "gh-old" against
// "gh-1", Discord name "override" against "upstream", and no order against "o1". The manual name
// must win, and the merge must leave at least one conflict note.
void merge_conflicts_and_overrides_preserve_manual_value() {
    // The manual name stands twice, as the current value and under overrides; the second entry
    // marks it as set by hand.
    sync::MergedRecipient previous{
        .recipient_id = "octocat",
        .github_id = "gh-old",
        .shopify_customer_id = "shop-1",
        .shopify_order_id = std::nullopt,
        .discord_username = "override",
        .discord_user_id = "1",
        .missing_fields = {},
        .discrepancy = {},
        .overrides = {.discord_username = "override"},
        .version = 7,
        .extra_text_1 = std::nullopt,
        .extra_text_2 = std::nullopt,
        .extra_text_3 = std::nullopt,
        .extra_list_1 = {},
        .extra_list_2 = {},
    };
    sync::MergeInput input{
        .upstream = upstream_profile("upstream"),
        .shopify_customer = customer_link("shop-1", {}),
        .shopify_shipment = {.order_id = "o1",
                             .fulfillment_status = "Delivered",
                             .tracking_status = "Delivered"},
        .previous = std::move(previous),
    };

    const sync::MergeResult result = sync::merge_recipient(std::move(input));

    // Had the merge taken the profile's name, this would read "upstream".
    harness::check_eq(sync::as_view(result.recipient.discord_username), OptionalText("override"));
    // The report quotes the condition in the scenario's own words; C++ spells
    // "is not empty" differently.
    harness::check(!result.conflict_notes.empty(), "!result.conflict_notes.is_empty()");
}

// Follows one recipient from the merge through the repository to the API snapshot, to show that a
// discrepancy found while merging is still visible to a reader of the API.
void merge_pipeline_tests_store_conflicts_and_expose_discrepancy_in_api_snapshot() {
    // Local to the scenario, so each run starts with an empty repository and shares nothing with
    // scenarios on other threads. The expected version 0 below relies on that.
    db::RecipientRepository repository;
    // The customer has no Shopify id and reports it as missing, and the shipment is blank. This is
    // the gap that the snapshot has to warn about.
    sync::MergeInput input{
        .upstream = upstream_profile("octo"),
        .shopify_customer = customer_link(std::nullopt, {"shopify_customer_id"}),
        .shopify_shipment = {.order_id = std::nullopt,
                             .fulfillment_status = std::nullopt,
                             .tracking_status = std::nullopt},
        .previous = std::nullopt,
    };

    const sync::MergeResult result = sync::merge_recipient(std::move(input));
    // Both writes take copies: the scenario keeps its result. The first write
    // to an empty repository is always accepted, so its version is not read.
    static_cast<void>(repository.upsert_recipient(result.recipient, 0));
    // The notes are a separate write, filed under the merged record's own id. That id has to be
    // "octocat", the one the snapshot is asked for.
    repository.store_conflict_notes(result.recipient.recipient_id, result.conflict_notes);

    const api::RecipientSnapshot snapshot =
        harness::require(api::get_recipient_snapshot(repository, "octocat"), "snapshot");

    // The flag and the text are checked separately. The text is compared with the library's
    // constant, so rewording the warning needs no change here.
    HARNESS_CHECK(snapshot.discrepancy_warning);
    harness::check_eq(sync::as_view(snapshot.discrepancy_message),
                      OptionalText(sync::kDiscrepancyWarning));
}

// Taking the scenario as a template argument gives each one its own plain function with no
// captured state, whose address can be stored in a constexpr descriptor.
template <void (*Body)()>
harness::TestOutcome adapter() {
    return harness::run_body(Body);
}

// Line and column locate each scenario's name in this file.
constexpr harness::TestDescriptor scenario(std::string_view name, std::uint32_t line,
                                           std::uint32_t column, harness::TestFunction function) {
    // The end column is one past the name's last character: a 61-character name starting at column
    // 6 ends at 67. The name is kept as a view, so callers pass literals, which live as long as
    // the program.
    return {
        .name = name,
        .ignored = false,
        .ignore_message = std::nullopt,
        .source_file = __FILE__,
        .start_line = line,
        .start_column = column,
        .end_line = line,
        .end_column = column + static_cast<std::uint32_t>(name.size()),
        .expected_failure = {},
        .compile_fail = false,
        .no_run = false,
        .kind = harness::TestKind::Integration,
        .function = function,
    };
}

// The line is a literal and does not follow the scenario when text above it is added or removed,
// so it has to be updated by hand. Column 6 is where the name starts after "void ".
constexpr harness::TestDescriptor kConflictsAndOverrides =
    scenario("merge_conflicts_and_overrides_preserve_manual_value", 67, 6,
             &adapter<merge_conflicts_and_overrides_preserve_manual_value>);
// The name and the function are given separately, and the compiler does not check that they agree;
// a renamed scenario needs both changed, and the command-line test's constant too.
constexpr harness::TestDescriptor kStoreAndSnapshot =
    scenario("merge_pipeline_tests_store_conflicts_and_expose_discrepancy_in_api_snapshot", 102, 6,
             &adapter<merge_pipeline_tests_store_conflicts_and_expose_discrepancy_in_api_snapshot>);
constexpr harness::TestDescriptor kPrecedence =
    scenario("merge_precedence_prefers_github_identity_and_shopify_shipment", 50, 6,
             &adapter<merge_precedence_prefers_github_identity_and_shopify_shipment>);

// Holds pointers to the descriptors above, which is valid because namespace-scope constants have
// static storage. Entries are in ascending name order, the order the listing is expected in. A
// descriptor left out of this table is not handed to the harness.
constexpr const harness::TestDescriptor* kScenarios[] = {
    &kConflictsAndOverrides,
    &kStoreAndSnapshot,
    &kPrecedence,
};

}  // namespace

// The harness's return value becomes the exit status, which the command-line test expects to be 0
// when the selected scenarios pass, or none is selected, and 101 for a refused option.
int main(int argc, char** argv) {
    return harness::test_main_static(argc, argv, kScenarios);
}
