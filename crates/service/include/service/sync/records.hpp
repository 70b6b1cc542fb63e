#pragma once

// The plain records that carry one recipient's data through the library.
//
// Every record owns all its texts and lists; copying a record is a deep copy
// and shares nothing with the source. Fields are declared in a fixed order,
// which is also the order in which they are copied and released. An optional
// text that holds an empty string is present, not absent.
//
// Apart from `Discrepancy` and `ManualOverrides`, no record has default
// values: the caller gives every field when building one.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service::sync {

// The recipient as the upstream provider data describes it. The merge takes
// the GitHub identity, the Discord account and the extra_* pass-through values
// from here and never reads the spare_* fields.
struct UpstreamProfile {
    std::string github_id;
    std::optional<std::string> discord_username;
    std::optional<std::string> discord_user_id;
    std::optional<std::string> spare_text_1;
    std::optional<std::string> spare_text_2;
    std::string recipient_id;
    std::optional<std::string> spare_text_3;
    std::optional<std::string> extra_text_1;
    std::optional<std::string> spare_text_4;
    std::optional<std::string> extra_text_2;
    std::optional<std::string> extra_text_3;
    std::vector<std::string> extra_list_1;
    std::vector<std::string> extra_list_2;

    bool operator==(const UpstreamProfile&) const = default;
};

// The recipient's link to a Shopify customer. A non-empty `missing_fields`
// makes the merged record count as incomplete.
struct ShopifyCustomerLink {
    std::string recipient_id;
    std::string github_id;
    std::optional<std::string> shopify_customer_id;
    std::vector<std::string> missing_fields;

    bool operator==(const ShopifyCustomerLink&) const = default;
};

// The recipient's Shopify order and shipment state.
struct ShopifyShipment {
    std::optional<std::string> order_id;
    std::optional<std::string> fulfillment_status;
    std::optional<std::string> tracking_status;

    bool operator==(const ShopifyShipment&) const = default;
};

// Whether the last merge found disagreement or incompleteness. Records that
// come out of the merge carry `warning` exactly when `detected` is set; the
// type itself does not enforce that.
struct Discrepancy {
    bool detected = false;
    std::optional<std::string> warning = std::nullopt;

    bool operator==(const Discrepancy&) const = default;
};

// Values set by hand. A present `discord_username` wins over the upstream
// value on every merge that is given the record carrying it.
struct ManualOverrides {
    std::optional<std::string> discord_username = std::nullopt;

    bool operator==(const ManualOverrides&) const = default;
};

// One recipient after merging: the unit that the repository stores and
// versions. `version` is 0 on a record that was never stored; only the
// repository changes it.
struct MergedRecipient {
    std::string recipient_id;
    std::optional<std::string> github_id;
    std::optional<std::string> shopify_customer_id;
    std::optional<std::string> shopify_order_id;
    std::optional<std::string> discord_username;
    std::optional<std::string> discord_user_id;
    std::vector<std::string> missing_fields;
    Discrepancy discrepancy;
    ManualOverrides overrides;
    std::int64_t version;
    std::optional<std::string> extra_text_1;
    std::optional<std::string> extra_text_2;
    std::optional<std::string> extra_text_3;
    std::vector<std::string> extra_list_1;
    std::vector<std::string> extra_list_2;

    bool operator==(const MergedRecipient&) const = default;
};

// Everything the merge needs about one recipient. `previous` is the record the
// previous merge produced, absent on a first merge.
struct MergeInput {
    UpstreamProfile upstream;
    ShopifyCustomerLink shopify_customer;
    ShopifyShipment shopify_shipment;
    std::optional<MergedRecipient> previous;

    bool operator==(const MergeInput&) const = default;
};

// Readable forms, for failure messages and logs: the record's name, then
// every field in declaration order in braces, as
// "Name{field: value, field: value}". Texts are quoted and escaped as the
// ApiError debug form quotes its message, an absent optional is "absent", a
// list is in brackets, a nested record is its own form. The form is meant
// for people; unlike the ApiError debug form its layout is not a contract.
std::ostream& operator<<(std::ostream& out, const UpstreamProfile& value);
std::ostream& operator<<(std::ostream& out, const ShopifyCustomerLink& value);
std::ostream& operator<<(std::ostream& out, const ShopifyShipment& value);
std::ostream& operator<<(std::ostream& out, const Discrepancy& value);
std::ostream& operator<<(std::ostream& out, const ManualOverrides& value);
std::ostream& operator<<(std::ostream& out, const MergedRecipient& value);
std::ostream& operator<<(std::ostream& out, const MergeInput& value);

// Equality of two optional texts: true when both are absent, or when both are
// present with the same bytes (case-sensitive, no normalisation). A present
// text, even an empty one, never equals an absent one.
[[nodiscard]] bool same_text(std::optional<std::string_view> lhs,
                             std::optional<std::string_view> rhs) noexcept;

// Views an optional owned text as an optional read-only text: absent stays
// absent, a present text is viewed in place. The view borrows from `text` and
// is valid only while `text` is alive and unchanged, which is why temporaries
// are refused.
[[nodiscard]] std::optional<std::string_view> as_view(
    const std::optional<std::string>& text) noexcept;
std::optional<std::string_view> as_view(const std::optional<std::string>&& text) = delete;

}  // namespace service::sync
