// What only the PostgreSQL store has: a schema version table, a connection
// that can be lost, and row locks held by other sessions. The repository's
// contract and batches are tested in tests/stores. Skipped, saying why,
// without the test server's variable.

#include "service/db/postgres_recipient_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "postgres_test_database.hpp"
#include "service/api/recipients.hpp"

namespace service::db {
namespace {

using namespace std::chrono_literals;

sync::MergedRecipient recipient(std::string_view id) {
    return sync::MergedRecipient{
        .recipient_id = std::string(id),
        .github_id = "gh-1",
        .shopify_customer_id = std::nullopt,
        .shopify_order_id = "",
        .discord_username = "octo",
        .discord_user_id = "1",
        .missing_fields = {"stale"},
        .discrepancy = {},
        .overrides = {},
        .version = 0,
        .extra_text_1 = std::nullopt,
        .extra_text_2 = std::nullopt,
        .extra_text_3 = std::nullopt,
        .extra_list_1 = {},
        .extra_list_2 = {},
    };
}

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<std::string> reason = testing::postgres_skip_reason()) {
            GTEST_SKIP() << *reason;
        }
        schema_.emplace();
    }

    PostgresRecipientStore open(PostgresStoreOptions options = {}) {
        StoreResult<PostgresRecipientStore> opened =
            PostgresRecipientStore::open(schema_->connection_string(), options);
        if (!opened.has_value()) {
            ADD_FAILURE() << opened.error().message;
            std::abort();
        }
        return std::move(*opened);
    }

    // The message of an open() that must fail.
    std::string refusal() {
        StoreResult<PostgresRecipientStore> opened =
            PostgresRecipientStore::open(schema_->connection_string());
        EXPECT_FALSE(opened.has_value());
        return opened.has_value() ? std::string() : opened.error().message;
    }

    const testing::PostgresTestSchema& schema() const { return *schema_; }

private:
    std::optional<testing::PostgresTestSchema> schema_;
};

TEST_F(PostgresStoreTest, RecordsItsSchemaVersionAndRefusesANewerOne) {
    {
        PostgresRecipientStore created = open();
    }
    {
        PostgresRecipientStore reopened = open();
    }
    EXPECT_EQ(schema().query("SELECT string_agg(version::text, ',') FROM service_schema"), "1");

    ASSERT_EQ(schema().execute("UPDATE service_schema SET version = 2"), std::nullopt);
    EXPECT_EQ(refusal(),
              "opening the database: schema version 2 is newer than this program's 1; refusing "
              "to open");
    EXPECT_EQ(schema().query("SELECT version FROM service_schema"), "2");
}

TEST_F(PostgresStoreTest, AFailedMigrationLeavesTheDatabaseAsItWas) {
    ASSERT_EQ(schema().execute("CREATE TABLE record_events (x integer)"), std::nullopt);
    EXPECT_EQ(refusal(),
              "migrating the schema to version 1: relation \"record_events\" already exists "
              "(SQLSTATE 42P07)");
    // The steps before the failed one, and the version table, were rolled
    // back with it.
    EXPECT_EQ(schema().query("SELECT to_regclass('recipients')"), "(null)");
    EXPECT_EQ(schema().query("SELECT to_regclass('service_schema')"), "(null)");
}

TEST_F(PostgresStoreTest, ALostConnectionIsUnavailableThenConnectsAgain) {
    PostgresRecipientStore store = open();
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 0), 1);
    ASSERT_EQ(schema().end_sessions(), 1);

    const auto lost = api::get_recipient_snapshot(store, "octocat");
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error().kind, api::ApiErrorKind::Unavailable);
    // The server's word for it, or the client library's when that came
    // first.
    EXPECT_TRUE(lost.error().message.starts_with("reading a recipient: ")) << lost.error();
    EXPECT_NE(lost.error().message.find("connection"), std::string::npos) << lost.error();

    const auto again = api::get_recipient_snapshot(store, "octocat");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->display_name, "octo");
    EXPECT_EQ(store.upsert_recipient(recipient("octocat"), 1), 2);
}

TEST_F(PostgresStoreTest, ARowLockHeldPastTheLockTimeoutIsUnavailableAndChangesNothing) {
    PostgresRecipientStore store = open({.lock_timeout = 50ms});
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 0), 1);
    testing::PostgresSession other(schema());
    ASSERT_EQ(other.execute("BEGIN"), std::nullopt);
    ASSERT_EQ(other.execute("UPDATE recipients SET version = version"), std::nullopt);

    const auto written = store.upsert_recipient(recipient("octocat"), 1);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message,
              "writing a recipient: canceling statement due to lock timeout (SQLSTATE 55P03)");
    // Readers do not wait for writers.
    const auto read = store.load_recipient_bundle("octocat");
    ASSERT_TRUE(read.has_value()) << read.error().message;

    ASSERT_EQ(other.execute("ROLLBACK"), std::nullopt);
    EXPECT_EQ(store.upsert_recipient(recipient("octocat"), 1), 2);
}

// Needs no server.
TEST(PostgresStore, RefusesAServerItCannotReach) {
    StoreResult<PostgresRecipientStore> opened =
        PostgresRecipientStore::open("host=/nonexistent-socket-directory connect_timeout=1");
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(
        opened.error().message.starts_with("connecting: connection to server on socket "
                                           "\"/nonexistent-socket-directory/"))
        << opened.error().message;
}

}  // namespace
}  // namespace service::db
