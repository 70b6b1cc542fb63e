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

#include "service/sync/records.hpp"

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

}  // namespace service::test_inputs
