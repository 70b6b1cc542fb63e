#pragma once

// Test-only inputs of the merge, shared by the library's tests and the
// benchmarks so both exercise the same three cases: a first merge whose
// providers agree and are complete, a later merge whose previous record
// carries a manual override, and a first merge without a Shopify customer.
// Everything is recipient "octocat" with GitHub id "gh-1".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/sync/records.hpp>

#include "testing/recipient_builder.hpp"

namespace service::test_inputs {

inline std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text.has_value()) {
        return std::nullopt;
    }
    return std::string(*text);
}

inline sync::UpstreamProfile octocat_upstream(std::optional<std::string_view> discord_username) {
    return {
        .github_id = "gh-1",
        .discord_username = owned(discord_username),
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

inline sync::ShopifyCustomerLink octocat_customer(
    std::optional<std::string_view> shopify_customer_id, std::vector<std::string> missing_fields) {
    return {
        .recipient_id = "octocat",
        .github_id = "gh-1",
        .shopify_customer_id = owned(shopify_customer_id),
        .missing_fields = std::move(missing_fields),
    };
}

// A record a previous merge produced, at version 7.
inline sync::MergedRecipient previous_record(std::optional<std::string_view> discord_username,
                                             std::optional<std::string_view> override_name) {
    return RecipientBuilder("octocat")
        .github_id("gh-old")
        .shopify_customer_id("shop-1")
        .discord_username(discord_username)
        .discord_user_id("1")
        .override_discord_username(override_name)
        .version(7)
        .build();
}

// The first merge of a recipient whose providers agree and are complete.
inline sync::MergeInput first_merge_input() {
    return {
        .upstream = octocat_upstream("octo"),
        .shopify_customer = octocat_customer("shop-1", {}),
        .shopify_shipment = {.order_id = "o1",
                             .fulfillment_status = "Shipped",
                             .tracking_status = "In Transit"},
        .previous = std::nullopt,
    };
}

// A later merge whose previous record carries a manual override that differs
// from the upstream Discord user name.
inline sync::MergeInput override_input() {
    return {
        .upstream = octocat_upstream("upstream"),
        .shopify_customer = octocat_customer("shop-1", {}),
        .shopify_shipment = {.order_id = "o1",
                             .fulfillment_status = "Delivered",
                             .tracking_status = "Delivered"},
        .previous = previous_record("override", "override"),
    };
}

// The first merge of a recipient without a Shopify customer, reported missing.
inline sync::MergeInput missing_customer_input() {
    return {
        .upstream = octocat_upstream("octo"),
        .shopify_customer = octocat_customer(std::nullopt, {"shopify_customer_id"}),
        .shopify_shipment = {.order_id = std::nullopt,
                             .fulfillment_status = std::nullopt,
                             .tracking_status = std::nullopt},
        .previous = std::nullopt,
    };
}

}  // namespace service::test_inputs
