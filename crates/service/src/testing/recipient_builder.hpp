#pragma once

// Test-only: a merged recipient built from what a test cares about. Every
// field starts absent, empty or zero but the id, so a test names only the
// fields its case rests on, and a field added to the record is written here
// once rather than in every test's own copy of the whole record.
//
//   const sync::MergedRecipient record =
//       test_inputs::RecipientBuilder("octocat").discord_username("octo").version(7).build();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/sync/records.hpp>

namespace service::test_inputs {

class RecipientBuilder {
public:
    using Text = std::optional<std::string_view>;

    explicit RecipientBuilder(std::string id) {
        record_.recipient_id = std::move(id);
        record_.version = 0;
    }
    explicit RecipientBuilder(std::string_view id) : RecipientBuilder(std::string(id)) {}
    explicit RecipientBuilder(const char* id) : RecipientBuilder(std::string(id)) {}
    // Starts from `record`, to change some of its fields.
    explicit RecipientBuilder(sync::MergedRecipient record) : record_(std::move(record)) {}

    // A recipient every provider knows: GitHub "gh-1", Shopify customer
    // "shop-1" with order "o1", Discord user "octo" with id "1".
    [[nodiscard]] static RecipientBuilder known_everywhere(std::string id) {
        RecipientBuilder builder(std::move(id));
        builder.github_id("gh-1")
            .shopify_customer_id("shop-1")
            .shopify_order_id("o1")
            .discord_username("octo")
            .discord_user_id("1");
        return builder;
    }

    RecipientBuilder& github_id(Text value) { return set(record_.github_id, value); }
    RecipientBuilder& shopify_customer_id(Text value) {
        return set(record_.shopify_customer_id, value);
    }
    RecipientBuilder& shopify_order_id(Text value) { return set(record_.shopify_order_id, value); }
    RecipientBuilder& discord_username(Text value) { return set(record_.discord_username, value); }
    RecipientBuilder& discord_user_id(Text value) { return set(record_.discord_user_id, value); }
    RecipientBuilder& missing_fields(std::vector<std::string> fields) {
        record_.missing_fields = std::move(fields);
        return *this;
    }
    RecipientBuilder& discrepancy(bool detected, Text warning) {
        record_.discrepancy.detected = detected;
        return set(record_.discrepancy.warning, warning);
    }
    RecipientBuilder& override_discord_username(Text value) {
        return set(record_.overrides.discord_username, value);
    }
    RecipientBuilder& version(std::int64_t value) {
        record_.version = value;
        return *this;
    }
    RecipientBuilder& extra_text_1(Text value) { return set(record_.extra_text_1, value); }
    RecipientBuilder& extra_text_2(Text value) { return set(record_.extra_text_2, value); }
    RecipientBuilder& extra_text_3(Text value) { return set(record_.extra_text_3, value); }
    RecipientBuilder& extra_list_1(std::vector<std::string> texts) {
        record_.extra_list_1 = std::move(texts);
        return *this;
    }
    RecipientBuilder& extra_list_2(std::vector<std::string> texts) {
        record_.extra_list_2 = std::move(texts);
        return *this;
    }

    // The record as built so far.
    [[nodiscard]] sync::MergedRecipient build() const { return record_; }

private:
    RecipientBuilder& set(std::optional<std::string>& field, Text value) {
        field = value.has_value() ? std::optional<std::string>(*value) : std::nullopt;
        return *this;
    }

    sync::MergedRecipient record_{};
};

// A recipient with every kind of field set, lists and overrides too, which
// the repository's tests and the stores' contract suite write and read
// back: `tag` as its Discord user name tells versions apart.
[[nodiscard]] inline sync::MergedRecipient complete_recipient(std::string_view id,
                                                              std::string_view tag = "first",
                                                              std::int64_t version = 0) {
    return RecipientBuilder::known_everywhere(std::string(id))
        .discord_username(tag)
        .missing_fields({"shopify_customer_id"})
        .discrepancy(true, "warning")
        .override_discord_username("override")
        .version(version)
        .extra_text_1("e1")
        .extra_text_3("")
        .extra_list_1({"l1"})
        .build();
}

}  // namespace service::test_inputs
