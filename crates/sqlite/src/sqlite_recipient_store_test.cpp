// What only the SQLite store has: a file that outlives it, a schema version
// in the file, and locks held by other connections. The repository's
// contract and batches are tested in tests/stores.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <service/api/recipients.hpp>
#include <service/db/sqlite_recipient_store.hpp>

#include "child_process.hpp"
#include "temporary_directory.hpp"
#include "testing/recipient_builder.hpp"
#include "testing/store_answer.hpp"

namespace service::db {
namespace {

using namespace std::chrono_literals;

// Builds the one input the tests write. Only the id and the username vary, so two calls with the
// same id differ in the username alone, and that tells a second write from the first. The empty
// entry in the missing fields is there on purpose: a round trip that dropped it would fail the
// comparison.
sync::MergedRecipient recipient(std::string_view id, std::string_view name = "octo") {
    return test_inputs::RecipientBuilder(id)
        .github_id("gh-1")
        .shopify_order_id("")
        .discord_username(name)
        .discord_user_id("1")
        .missing_fields({"stale", ""})
        .discrepancy(true, "warning")
        .build();
}

using test_inputs::answer;

// A connection of the test's own, for what the store never does itself.
class RawDatabase {
public:
    // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
    // constructor does not allow. Opening creates the file if it is absent, and one test relies on
    // that to get in before the store does.
    explicit RawDatabase(const std::filesystem::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &connection_), SQLITE_OK);
    }
    // A copy would close the same handle a second time.
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;
    ~RawDatabase() { sqlite3_close(connection_); }

    // SQLite's message on failure, nothing on success.
    std::optional<std::string> exec(const char* sql) {
        if (sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
            return std::nullopt;
        }
        // The message lives in a buffer the connection owns and later calls overwrite, so it is
        // copied out here.
        return std::string(sqlite3_errmsg(connection_));
    }

    // The first column of the first row, as text.
    std::string query(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        // This value also remains when the statement cannot be prepared or the step fails, so an
        // SQL error shows up as a mismatch in the caller's comparison.
        std::string value = "(no row)";
        if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            value = text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
        }
        // Finalizing must come after the copy into value, since the column text belongs to the
        // statement. It is a no-op on the null pointer a failed prepare leaves, and a statement
        // left open would keep sqlite3_close from closing the connection.
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* connection_ = nullptr;
};

class SqliteStoreTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path path() const { return directory_.path() / "recipients.db"; }

    // Uses the same path on each call, so a second call within a test reopens the file the first
    // one made. It has to return a store, so when there is none it records the failure and ends
    // the whole test program.
    SqliteRecipientStore open(SqliteStoreOptions options = {}) {
        StoreResult<SqliteRecipientStore> opened = SqliteRecipientStore::open(path(), options);
        if (!opened.has_value()) {
            ADD_FAILURE() << opened.error().message;
            std::abort();
        }
        return std::move(*opened);
    }

    // The message of an open() that must fail.
    std::string refusal() {
        // If the open succeeds after all, the test is marked failed and the empty string returned
        // here also fails the caller's comparison with the expected message.
        StoreResult<SqliteRecipientStore> opened = SqliteRecipientStore::open(path());
        EXPECT_FALSE(opened.has_value());
        return opened.has_value() ? std::string() : opened.error().message;
    }

    // Outlives the stores and connections, which are locals of the test bodies, so they are closed
    // before the directory goes.
    testing::TemporaryDirectory directory_;
};

TEST_F(SqliteStoreTest, KeepsEveryWriteAcrossReopeningInWriteAheadLogMode) {
    // The values here and below mix absent and empty text, an empty label and a negative stamp, so
    // the comparison after reopening fails if the file confuses null with "" or loses any of them.
    const sync::ConflictNote note{.recipient_id = "octocat",
                                  .field = "discord_username",
                                  .incoming_value = std::nullopt,
                                  .existing_value = "",
                                  .message = "m"};
    const LinkedRecord linked{.id = "L",
                              .recipient_id = "octocat",
                              .primary_ref = "",
                              .secondary_ref = std::nullopt,
                              .labels = {"a", ""},
                              .stamp = -1};
    const RecordEvent event{.id = "e",
                            .record_id = "L",
                            .text = "text",
                            .first_detail = std::nullopt,
                            .second_detail = "",
                            .included = true,
                            .stamp = 3};
    {
        // The inner block destroys this store before the next one opens, so what is read later
        // must come from the file.
        SqliteRecipientStore store = open();
        // Each write passes the version the previous one returned, or 0 for a recipient not stored
        // yet: 0 gives 1, then 1 gives 2.
        ASSERT_EQ(answer(store.upsert_recipient(recipient("octocat"), 0)), 1);
        ASSERT_EQ(answer(store.upsert_recipient(recipient("octocat", "second"), 1)), 2);
        ASSERT_TRUE(store.store_conflict_notes("octocat", {note}).has_value());
        ASSERT_TRUE(store.upsert_linked_record("k", linked).has_value());
        ASSERT_TRUE(store.upsert_record_event("k", event).has_value());
    }
    SqliteRecipientStore store = open();
    sync::MergedRecipient expected = recipient("octocat", "second");
    expected.version = 2;
    EXPECT_EQ(
        answer(store.load_recipient_bundle("octocat")),
        std::optional(RecipientBundle{.record = expected, .linked = {linked}, .events = {event}}));
    EXPECT_EQ(answer(store.load_conflict_notes("octocat")), std::optional(std::vector{note}));

    RawDatabase raw(path());
    // Both the journal mode and the schema version are kept in the file, so a connection that set
    // neither can read them back.
    EXPECT_EQ(raw.query("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.query("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.query("PRAGMA integrity_check"), "ok");
}

TEST_F(SqliteStoreTest, RefusesASchemaNewerThanItsOwn) {
    {
        SqliteRecipientStore created = open();
    }
    {
        RawDatabase raw(path());
        ASSERT_EQ(raw.exec("PRAGMA user_version = 2"), std::nullopt);
    }
    EXPECT_EQ(refusal(), "opening the database " + path().string() +
                             ": schema version 2 is newer than this program's 1; refusing to "
                             "open the database");
    // Asks the file again, because a refused open must not have set the version back to 1.
    RawDatabase raw(path());
    EXPECT_EQ(raw.query("PRAGMA user_version"), "2");
}

TEST_F(SqliteStoreTest, AFailedMigrationLeavesTheFileAsItWas) {
    {
        RawDatabase raw(path());
        // A table with a name the migration needs, in a file whose version is still 0. The
        // migration therefore starts and fails at this table.
        ASSERT_EQ(raw.exec("CREATE TABLE record_events (x)"), std::nullopt);
    }
    EXPECT_EQ(refusal(), "opening the database " + path().string() +
                             ": migrating the schema to version 1: table record_events already "
                             "exists");
    RawDatabase raw(path());
    EXPECT_EQ(raw.query("PRAGMA user_version"), "0");
    // The steps before the failed one were rolled back with it.
    EXPECT_EQ(raw.query("SELECT count(*) FROM sqlite_schema WHERE name = 'recipients'"), "0");
}

TEST_F(SqliteStoreTest, RefusesWhatIsNotADatabaseFile) {
    // SQLite does not read the header when it opens a file, so the error comes from the first
    // statement that does, and the message names that step.
    std::ofstream(path()) << "not a database, just some text that is long enough to be read";
    EXPECT_EQ(refusal(), "opening the database " + path().string() +
                             ": switching to write-ahead logging: file is not a database");

    const std::filesystem::path missing = directory_.path() / "missing" / "recipients.db";
    // SQLite creates a missing file but not a missing directory. It would accept the other two
    // names, as a temporary and an in-memory database that vanish on closing, so the store has to
    // reject them itself.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {missing, "opening the database " + missing.string() + ": unable to open database file"},
        {"", "opening the database: \"\" is not a file path"},
        {":memory:", "opening the database: \":memory:\" is not a file path"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        StoreResult<SqliteRecipientStore> opened = SqliteRecipientStore::open(path);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message, message);
    }
}

TEST_F(SqliteStoreTest, AWriteLockHeldPastTheWaitIsUnavailableAndChangesNothing) {
    SqliteRecipientStore store = open({.busy_timeout = 20ms});
    RawDatabase other(path());
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first
    // statement needed it.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), std::nullopt);

    const auto written = store.upsert_recipient(recipient("octocat"), 0);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "writing a recipient: database is locked");
    // Even an empty list of notes needs the write lock, so it fails in the same way.
    const StoreResult<void> notes = store.store_conflict_notes("octocat", {});
    ASSERT_FALSE(notes.has_value());
    EXPECT_EQ(notes.error().message, "storing conflict notes: database is locked");
    // Readers do not wait for writers in write-ahead-log mode.
    EXPECT_EQ(answer(store.load_recipient_bundle("octocat")), std::optional<RecipientBundle>());

    // Ends the other transaction and frees the lock. The same write with expected version 0 then
    // gives 1, as it would for a recipient never written.
    ASSERT_EQ(other.exec("ROLLBACK"), std::nullopt);
    EXPECT_EQ(answer(store.upsert_recipient(recipient("octocat"), 0)), 1);
    EXPECT_EQ(answer(store.load_conflict_notes("octocat")), std::nullopt);
}

TEST_F(SqliteStoreTest, SnapshotOfADatabaseThatCannotAnswerIsUnavailable) {
    SqliteRecipientStore store = open({.busy_timeout = 20ms});
    ASSERT_EQ(answer(store.upsert_recipient(recipient("octocat"), 0)), 1);
    RawDatabase other(path());
    // Another program took away a table the store reads.
    ASSERT_EQ(other.exec("DROP TABLE linked_records"), std::nullopt);

    // The store was opened before the table went, so the failure arises in the read. The store's
    // message has to reach the API error unchanged.
    const auto snapshot = api::get_recipient_snapshot(store, "octocat");
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(
        snapshot.error(),
        api::ApiError::unavailable(
            "reading a recipient's linked records and events: no such table: linked_records"));
}

// Processes that open one new file at the same moment: each must open it,
// whichever of them creates it and switches it to write-ahead logging.
TEST_F(SqliteStoreTest, ProcessesOpeningANewFileTogetherAllOpenIt) {
    // Every round uses a new file name, so the race to create the file is run 25 times.
    constexpr int kOpeners = 4;
    constexpr int kRounds = 25;
    // A barrier in memory the forked openers share, so every round starts
    // them together.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    // Built before the children are forked, so they all count in this one object. An ordinary
    // variable would be copied into each process and the count would never reach four.
    auto* arrived = new (shared) std::atomic<int>(0);
    std::vector<std::unique_ptr<testing::ChildProcess>> openers;
    openers.reserve(kOpeners);
    for (int opener = 0; opener < kOpeners; ++opener) {
        openers.push_back(std::make_unique<testing::ChildProcess>(
            [&](const std::function<void(std::int64_t)>& report) {
                // A failed expectation in a child would be recorded only in that process, so
                // failures are counted and sent to the parent.
                int failed = 0;
                for (int round = 0; round < kRounds; ++round) {
                    arrived->fetch_add(1);
                    // The counter is never reset; the threshold grows instead: 4 in round 0, 8 in
                    // round 1, 100 in round 24. Each opener adds one per round, so the threshold
                    // is met only once all four have arrived.
                    while (arrived->load() < kOpeners * (round + 1)) {
                        std::this_thread::yield();
                    }
                    const std::filesystem::path file =
                        directory_.path() / ("round" + std::to_string(round) + ".db");
                    StoreResult<SqliteRecipientStore> opened =
                        SqliteRecipientStore::open(file, {.busy_timeout = 60s});
                    // A failure does not leave the loop, because the others would then wait at the
                    // barrier for an opener that never comes.
                    if (!opened.has_value()) {
                        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
                        ++failed;
                    }
                }
                report(failed);
                return 0;
            }));
    }
    // Waiting starts only after all four are running, since none gets past the first barrier
    // alone. Comparing with a list of one zero checks both that the child reported exactly once
    // and that none of its opens failed.
    for (std::unique_ptr<testing::ChildProcess>& opener : openers) {
        EXPECT_EQ(opener->rest(), std::vector<std::int64_t>{0});
        EXPECT_EQ(opener->wait(), 0);
    }
    ::munmap(shared, sizeof(std::atomic<int>));
}

// A name that starts with "file:" is a file of that name, relative to the
// working directory, whatever a URI's query in it would say.
TEST_F(SqliteStoreTest, ANameThatLooksLikeAUriIsAPath) {
    const std::filesystem::path before = std::filesystem::current_path();
    // The names are relative, so the working directory decides where the files land. It belongs to
    // the whole process and is put back at the end.
    std::filesystem::current_path(directory_.path());
    for (const std::string_view name :
         {"file:r.db", "file:ro.db?mode=ro", "file:shared.db?cache=shared&vfs=unix-none"}) {
        SCOPED_TRACE(name);
        StoreResult<SqliteRecipientStore> opened = SqliteRecipientStore::open(name);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        // The write would fail if mode=ro were taken as a URI parameter.
        EXPECT_EQ(answer(opened->upsert_recipient(recipient("octocat"), 0)), 1);
        EXPECT_TRUE(std::filesystem::exists(directory_.path() / name));
    }
    // These are the names SQLite would have used had it parsed the URIs.
    EXPECT_FALSE(std::filesystem::exists(directory_.path() / "r.db"));
    EXPECT_FALSE(std::filesystem::exists(directory_.path() / "ro.db"));
    std::filesystem::current_path(before);
}

// The database and the files SQLite keeps beside it hold personal data.
TEST_F(SqliteStoreTest, CreatesItsFilesOwnerOnlyUnlessToldOtherwise) {
    // A fixed mask makes the expected modes independent of the environment. With 022, a request
    // for 0644 stays 0644, while 0620 loses group write and becomes 0600.
    const mode_t mask = ::umask(022);
    using std::filesystem::perms;
    const std::pair<std::optional<perms>, perms> cases[] = {
        {std::nullopt, perms::owner_read | perms::owner_write},
        {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
         perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
        // The umask still applies.
        {perms::owner_read | perms::owner_write | perms::group_write,
         perms::owner_read | perms::owner_write},
    };
    int index = 0;
    for (const auto& [asked, expected] : cases) {
        SCOPED_TRACE(index);
        const std::filesystem::path file = directory_.path() / ("p" + std::to_string(index++));
        SqliteStoreOptions options;
        // With nothing asked, the options keep their default, which is what the first case checks.
        if (asked.has_value()) {
            options.file_permissions = *asked;
        }
        StoreResult<SqliteRecipientStore> opened = SqliteRecipientStore::open(file, options);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        ASSERT_EQ(answer(opened->upsert_recipient(recipient("octocat"), 0)), 1);
        // Checked while the store is still open, because SQLite normally removes the -wal and -shm
        // files when the last connection closes.
        for (const std::string_view suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(suffix);
            const std::filesystem::path each = file.string() + std::string(suffix);
            ASSERT_TRUE(std::filesystem::exists(each));
            EXPECT_EQ(std::filesystem::status(each).permissions() & perms::all, expected);
        }
    }
    ::umask(mask);
}

// A statement that runs on (here a trigger another program added) is
// interrupted at the statement timeout, and the write is not made.
TEST_F(SqliteStoreTest, AnOperationThatRunsPastTheStatementTimeoutIsInterrupted) {
    SqliteRecipientStore store = open({.statement_timeout = 100ms});
    ASSERT_EQ(answer(store.upsert_recipient(recipient("octocat"), 0)), 1);
    RawDatabase other(path());
    // Fires on updates only, so the recipient is inserted first and the second write sets it off.
    // Counting to a billion takes far longer than the 100 ms allowed.
    ASSERT_EQ(other.exec("CREATE TRIGGER slow BEFORE UPDATE ON recipients BEGIN "
                         "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                         "SELECT x + 1 FROM c WHERE x < 1000000000) SELECT x FROM c); END"),
              std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    const auto written = store.upsert_recipient(recipient("octocat", "second"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "writing a recipient: interrupted");

    ASSERT_EQ(other.exec("DROP TRIGGER slow"), std::nullopt);
    // The old name shows that the interrupted write was undone. The next write still passes
    // version 1 and gets 2, so the version did not move and the store remains usable after an
    // interruption.
    EXPECT_EQ(answer(store.load_recipient_bundle("octocat"))->record.discord_username, "octo");
    EXPECT_EQ(answer(store.upsert_recipient(recipient("octocat", "second"), 1)), 2);
}

// Both stores are open at once, so a database shared between them would let the second one see the
// first one's recipient.
TEST(SqliteStoreInMemory, IsPrivateToItsStore) {
    StoreResult<SqliteRecipientStore> first = SqliteRecipientStore::open_in_memory();
    StoreResult<SqliteRecipientStore> second = SqliteRecipientStore::open_in_memory();
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_EQ(answer(first->upsert_recipient(recipient("octocat"), 0)), 1);
    EXPECT_EQ(answer(second->load_recipient_bundle("octocat")), std::optional<RecipientBundle>());
}

}  // namespace
}  // namespace service::db
