#pragma once

// The merged record assembled from a merge's input by moves alone. Not
// installed: merge_recipient builds its result with it, and the benchmarks
// measure it as the floor a merge is held against.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <service/sync/records.hpp>

namespace service::sync::detail {

// Each field from its one source, as merge_recipient's contract says: the
// identity, the Discord user id and the extra_* values from the upstream
// profile, the customer id and missing fields from the Shopify customer, the
// order id from the shipment. What a merge decides comes from the caller.
// Leaves those fields of `input` moved from.
[[nodiscard]] inline MergedRecipient assemble_merged(MergeInput& input,
                                                     std::optional<std::string> discord_username,
                                                     Discrepancy discrepancy,
                                                     ManualOverrides overrides,
                                                     std::int64_t version) {
    UpstreamProfile& upstream = input.upstream;
    return MergedRecipient{
        .recipient_id = std::move(upstream.recipient_id),
        .github_id = std::move(upstream.github_id),
        .shopify_customer_id = std::move(input.shopify_customer.shopify_customer_id),
        .shopify_order_id = std::move(input.shopify_shipment.order_id),
        .discord_username = std::move(discord_username),
        .discord_user_id = std::move(upstream.discord_user_id),
        .missing_fields = std::move(input.shopify_customer.missing_fields),
        .discrepancy = std::move(discrepancy),
        .overrides = std::move(overrides),
        .version = version,
        .extra_text_1 = std::move(upstream.extra_text_1),
        .extra_text_2 = std::move(upstream.extra_text_2),
        .extra_text_3 = std::move(upstream.extra_text_3),
        .extra_list_1 = std::move(upstream.extra_list_1),
        .extra_list_2 = std::move(upstream.extra_list_2),
    };
}

}  // namespace service::sync::detail
