// The consumer's registered tests, run by the harness's own main
// (service::harness_main) and registered with CTest by two discovery calls.

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <harness/harness.hpp>
#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>

namespace {

// Reads an unset variable as an empty string; building a std::string straight from the null
// pointer getenv returns would be undefined behaviour.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// Returns the same record on each call, so two writes of it differ only in the version their
// caller expects.
service::sync::MergedRecipient octocat() {
    service::sync::MergeInput input{};
    input.upstream.github_id = "gh-1";
    input.upstream.recipient_id = "octocat";
    input.shopify_customer.recipient_id = "octocat";
    return service::sync::merge_recipient(std::move(input)).recipient;
}

}  // namespace

HARNESS_TEST(unknown_recipient_is_not_found, .suite = "snapshot",
             .kind = harness::TestKind::Integration) {
    const service::db::RecipientRepository repository;
    const auto snapshot = service::api::get_recipient_snapshot(repository, "nobody");
    // error() may be read only when there is no value, so that is checked first.
    HARNESS_CHECK(!snapshot.has_value());
    HARNESS_CHECK_EQ(snapshot.error(),
                     service::api::ApiError::not_found("recipient nobody not found"));
}

HARNESS_TEST(a_stale_write_is_refused, .suite = "repository") {
    service::db::RecipientRepository repository;
    HARNESS_CHECK_EQ(repository.upsert_recipient(octocat(), 0), 1);
    // The first write moved the stored version to 1, and this one still names 0. It is refused
    // with both numbers, expected 0 and actual 1, and they are compared below.
    const std::expected<std::int64_t, service::db::VersionConflict> stale =
        repository.upsert_recipient(octocat(), 0);
    HARNESS_CHECK_EQ(stale, (std::unexpected(service::db::VersionConflict{0, 1})));
    // The library's own form, found beside its type.
    HARNESS_CHECK_EQ(harness::render(stale),
                     std::string("unexpected(VersionConflict{expected: 0, actual: 1})"));
}

HARNESS_TEST(comparisons_and_exceptions, .suite = "checks") {
    const std::vector<int> versions = {1, 2, 3};
    HARNESS_CHECK_LT(versions.front(), versions.back());
    HARNESS_CHECK_GE(versions.size(), 3);
    HARNESS_CHECK_NE(versions, std::vector<int>{});
    // The valid indices are 0 to 2, so 3 is the first that throws and 2 the last that does not.
    HARNESS_CHECK_THROWS_AS(versions.at(3), std::out_of_range);
    HARNESS_CHECK_NOTHROW(versions.at(2));
}

// Equality compares the value, so Opaque{1} and Opaque{2} differ and the comparison that uses them
// below fails.
struct Opaque {
    int value;
    bool operator==(const Opaque&) const = default;
};

// Fails on purpose, and is expected to: every non-fatal failure counts, each
// with the context line of its row, and a type without operator<< is shown
// all the same.
HARNESS_TEST(failures_name_their_row, .suite = "checks",
             .expected_failure = {harness::ExpectedFailure::Kind::MessageContains,
                                  "context: row 2"}) {
    // Only row 2 fails. The loop must go on after it, and the context must be the one set in that
    // same iteration, for the message to hold "context: row 2" as the expected failure demands.
    for (const int row : {1, 2, 3}) {
        HARNESS_CONTEXT("row ", row);
        HARNESS_EXPECT_NE(row, 2);
    }
    // A second failure, outside the loop and so outside the scope of any row's context.
    HARNESS_EXPECT_EQ(Opaque{1}, Opaque{2});
}

HARNESS_TEST(needs_a_store, .suite = "store") {
    // Printed before the skip, so the test has output of its own although it never reaches a
    // check.
    std::cout << "looking for a store\n";
    harness::skip("no store configured");
}

HARNESS_TEST(not_written_yet, .suite = "store", .ignored = true,
             .ignore_message = "waits for the store") {
    harness::fail("an ignored test does not run");
}

HARNESS_TEST(runs_in_its_working_directory, .suite = "discovery") {
    // The path is relative, so this passes only when the process starts in a directory that holds
    // consumer_tests.cpp.
    HARNESS_CHECK(std::filesystem::exists("consumer_tests.cpp"));
}

HARNESS_TEST(runs_through_launcher_and_emulator, .suite = "discovery") {
    // Both variables must be set to 1 in the test's environment. Run without them, variable()
    // gives an empty string and the checks fail.
    HARNESS_CHECK_EQ(variable("CONSUMER_LAUNCHER"), "1");
    HARNESS_CHECK_EQ(variable("CONSUMER_EMULATOR"), "1");
}
