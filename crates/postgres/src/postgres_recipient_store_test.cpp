// What only the PostgreSQL store has: a schema version table, a connection
// that can be lost, and row locks held by other sessions. The repository's
// contract and batches are tested in tests/stores. Skipped, saying why,
// without the test server's variable.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <service/api/recipients.hpp>
#include <service/db/postgres_recipient_store.hpp>

#include "postgres_test_database.hpp"
#include "testing/recipient_builder.hpp"

namespace service::db {
namespace {

using namespace std::chrono_literals;

sync::MergedRecipient recipient(std::string_view id) {
    return test_inputs::RecipientBuilder(id)
        .github_id("gh-1")
        .shopify_order_id("")
        .discord_username("octo")
        .discord_user_id("1")
        .missing_fields({"stale"})
        .build();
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

// Another session holds what the migration needs: open() must give up after
// about the lock wait. The other session ends itself after a few seconds, so
// a store that waits for it is slow, not stuck.
TEST_F(PostgresStoreTest, OpenWaitsForTheSchemaNoLongerThanTheLockWait) {
    {
        PostgresRecipientStore created = open();
    }
    const std::string_view holds[] = {
        "LOCK TABLE service_schema IN ACCESS EXCLUSIVE MODE",
        "SELECT pg_advisory_xact_lock(hashtext('service recipient store schema ' || "
        "current_schema()))",
    };
    for (const std::string_view hold : holds) {
        SCOPED_TRACE(hold);
        testing::PostgresSession other(schema());
        ASSERT_EQ(other.execute("SET idle_in_transaction_session_timeout = '4s'"), std::nullopt);
        ASSERT_EQ(other.execute("BEGIN"), std::nullopt);
        ASSERT_EQ(other.execute(hold), std::nullopt);

        const auto started = std::chrono::steady_clock::now();
        StoreResult<PostgresRecipientStore> opened =
            PostgresRecipientStore::open(schema().connection_string(), {.lock_timeout = 200ms});
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(opened.has_value());
        EXPECT_NE(opened.error().message.find("lock timeout"), std::string::npos)
            << opened.error().message;
        EXPECT_LT(waited, 3s);
        ASSERT_EQ(other.execute("ROLLBACK"), std::nullopt);
    }
}

// A zero lock wait does not wait, where the server would read it as no
// bound at all.
TEST_F(PostgresStoreTest, AZeroLockWaitDoesNotWait) {
    PostgresRecipientStore store = open({.lock_timeout = 0ms});
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 0), 1);
    testing::PostgresSession other(schema());
    ASSERT_EQ(other.execute("SET idle_in_transaction_session_timeout = '4s'"), std::nullopt);
    ASSERT_EQ(other.execute("BEGIN"), std::nullopt);
    ASSERT_EQ(other.execute("UPDATE recipients SET version = version"), std::nullopt);

    const auto started = std::chrono::steady_clock::now();
    const auto written = store.upsert_recipient(recipient("octocat"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find("lock timeout"), std::string::npos)
        << written.error().message;
    ASSERT_EQ(other.execute("ROLLBACK"), std::nullopt);
}

// The connection is lost, and setting the new one up fails (its statements
// wait for a table lock past the lock wait): the operation after that must
// set it up again, not find statements that were never prepared.
TEST_F(PostgresStoreTest, AReconnectionThatCouldNotSetUpIsSetUpAgain) {
    PostgresRecipientStore store = open({.lock_timeout = 100ms});
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 0), 1);
    ASSERT_EQ(schema().end_sessions(), 1);
    {
        testing::PostgresSession other(schema());
        ASSERT_EQ(other.execute("SET idle_in_transaction_session_timeout = '10s'"), std::nullopt);
        ASSERT_EQ(other.execute("BEGIN"), std::nullopt);
        ASSERT_EQ(other.execute("LOCK TABLE recipients IN ACCESS EXCLUSIVE MODE"), std::nullopt);
        // The first operation finds the connection lost; the next connects.
        const auto lost = store.upsert_recipient(recipient("octocat"), 1);
        ASSERT_FALSE(lost.has_value());
        const auto blocked = store.upsert_recipient(recipient("octocat"), 1);
        ASSERT_FALSE(blocked.has_value());
        EXPECT_TRUE(blocked.error().message.starts_with("preparing the statements: "))
            << blocked.error().message;
        ASSERT_EQ(other.execute("ROLLBACK"), std::nullopt);
    }
    const auto written = store.upsert_recipient(recipient("octocat"), 1);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, 2);
}

// Whatever isolation the server gives a session by default, racing writers
// of one recipient see conflicts, never an outage.
TEST_F(PostgresStoreTest, RacingWritersSeeConflictsUnderAnyDefaultIsolation) {
    constexpr int kWriters = 4;
    constexpr int kWritesEach = 50;
    {
        PostgresRecipientStore created = open();
    }
    const std::string serializable = schema().connection_string() +
                                     " options='-csearch_path=" + schema().name() +
                                     " -cdefault_transaction_isolation=serializable'";
    std::atomic<int> unavailable{0};
    std::string first_failure;
    std::mutex failure_lock;
    std::vector<std::jthread> writers;
    writers.reserve(kWriters);
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&] {
            StoreResult<PostgresRecipientStore> store = PostgresRecipientStore::open(serializable);
            if (!store.has_value()) {
                ADD_FAILURE() << store.error().message;
                return;
            }
            const auto failed = [&](const std::string& message) {
                ++unavailable;
                const std::scoped_lock lock(failure_lock);
                first_failure = message;
            };
            for (int accepted = 0; accepted < kWritesEach;) {
                const auto read = store->load_recipient_bundle("contended");
                if (!read.has_value()) {
                    failed(read.error().message);
                    continue;
                }
                const std::int64_t version = read->has_value() ? (*read)->record.version : 0;
                const auto written = store->upsert_recipient(recipient("contended"), version);
                if (!written.has_value()) {
                    failed(written.error().message);
                } else if (written->has_value()) {
                    ++accepted;
                }
            }
        });
    }
    writers.clear();
    EXPECT_EQ(unavailable.load(), 0) << first_failure;
    EXPECT_EQ(schema().query("SELECT version FROM recipients"),
              std::to_string(kWriters * kWritesEach));
}

// The server stops answering (its process is stopped, as a machine that
// froze or a network that drops every packet would leave it): the operation
// must end in StoreUnavailable after about the bounds, and the store must
// connect again once the server answers.
TEST_F(PostgresStoreTest, AServerThatStopsAnsweringIsUnavailableWithinTheBounds) {
    PostgresRecipientStore store =
        open({.lock_timeout = 100ms, .statement_timeout = 200ms, .network_timeout = 1s});
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 0), 1);
    // A small write waits for its answer; one far larger than the socket's
    // buffers waits to be sent at all.
    sync::MergedRecipient large = recipient("octocat");
    large.extra_text_1 = std::string(std::size_t{16} << 20U, 'x');
    std::int64_t version = 1;
    for (const sync::MergedRecipient& record : {recipient("octocat"), large}) {
        SCOPED_TRACE(record.extra_text_1.has_value() ? "large" : "small");
        const std::string pid = schema().query(
            "SELECT pid FROM pg_stat_activity WHERE application_name = '" + schema().name() +
            "' AND pid <> pg_backend_pid() ORDER BY backend_start DESC LIMIT 1");
        const pid_t backend = static_cast<pid_t>(std::stol(pid));
        ASSERT_EQ(::kill(backend, SIGSTOP), 0) << pid;
        struct Resume {
            explicit Resume(pid_t stopped) : pid(stopped) {}
            pid_t pid;
            Resume(const Resume&) = delete;
            Resume& operator=(const Resume&) = delete;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume(backend);

        const auto started = std::chrono::steady_clock::now();
        const auto written = store.upsert_recipient(record, version);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message,
                  "writing a recipient: no answer from the server within the statement timeout; "
                  "the connection was dropped");
        EXPECT_LT(waited, 5s);
        EXPECT_GE(waited, 1s);

        // The next operation connects again, to a new server process.
        const auto again = store.upsert_recipient(recipient("octocat"), version);
        ASSERT_TRUE(again.has_value()) << again.error().message;
        ASSERT_EQ(*again, version + 1);
        ++version;
    }
}

// Needs no server: every form of a connection string that libpq refuses,
// or connects with and fails, answers without the password.
TEST(PostgresStore, NoMessageRepeatsThePassword) {
    const std::string_view refused[] = {
        "postgresql://svc:secret@[::1/db",
        "postgresql://svc:secret@[]/db",
        "postgresql://svc:secret@host:port/db",
        "postgresql://svc:sec%zzret@host/db",
        "postgresql://svc:se\"cret@[::1/db",
        "postgresql://svc:secret@/db?host=/nonexistent-socket-directory&bogus=1",
        "postgresql://svc:secret@/db?host=/nonexistent-socket-directory&sslmode=bogus",
        "postgresql://svc:secret@/db?host=/nonexistent-socket-directory",
        "password=secret host=/nonexistent-socket-directory port=abc",
        "password=secret host=/nonexistent-socket-directory",
        "password=secret host=/nonexistent-socket-directory sslmode=bogus",
        "host=/nonexistent-socket-directory password='secret",
        "password secret host=/nonexistent-socket-directory",
        "host=/nonexistent-socket-directory bogus=secret",
    };
    for (const std::string_view connection_string : refused) {
        SCOPED_TRACE(connection_string);
        StoreResult<PostgresRecipientStore> opened =
            PostgresRecipientStore::open(std::string(connection_string));
        ASSERT_FALSE(opened.has_value());
        EXPECT_TRUE(opened.error().message.starts_with("connecting: ")) << opened.error().message;
        EXPECT_EQ(opened.error().message.find("cret"), std::string::npos) << opened.error().message;
    }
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
