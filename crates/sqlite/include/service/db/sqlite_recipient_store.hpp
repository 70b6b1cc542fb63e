#pragma once

// A recipient store in one SQLite database file: the repository's contract,
// kept across restarts, shared by the processes of one machine.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/sync/conflict_notes.hpp>
#include <service/sync/records.hpp>

namespace service::db {

// When a write counts as done. The database is in write-ahead-log mode
// either way, and an interrupted write never leaves it half done.
enum class SqliteSynchronous : std::uint8_t {
    // Every commit is flushed to the disk before it is acknowledged: an
    // acknowledged write survives the process being killed and the machine
    // losing power. The default.
    Full,
    // The log is flushed only when it is copied into the database: an
    // acknowledged write survives the process being killed, but the last
    // ones before a power loss or an operating-system crash may be missing
    // afterwards (the database is still consistent).
    Normal,
};

struct SqliteStoreOptions {
    // How long an operation, and open(), waits for a lock another connection
    // holds before it answers StoreUnavailable ("database is locked"). Zero:
    // do not wait at all.
    std::chrono::milliseconds busy_timeout{5000};
    // How long the statements of one operation may run, beyond the lock
    // wait, before they are interrupted and it answers StoreUnavailable
    // ("interrupted"), changing nothing. Zero is the least bound, 1 ms.
    std::chrono::milliseconds statement_timeout{30000};
    SqliteSynchronous synchronous = SqliteSynchronous::Full;
    // The permissions a new database file is created with (less the umask);
    // its write-ahead log and shared-memory files take the database file's.
    // Owner-only by default: the file holds personal data. An existing file
    // keeps its own.
    std::filesystem::perms file_permissions =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
};

// A DurableStore over one SQLite database: the contract of its operations,
// its batches and its failures is the concept's (service/db/recipient_store.hpp,
// written once for both durable stores); below is only what this store adds.
// Its failures carry SQLite's message.
//
// Each operation is one transaction. A versioned write is a conditional
// update on the expected version, or an insert that the recipient id's
// uniqueness guards, so two processes racing on one recipient never both get
// the same version. An operation that answers StoreUnavailable changed
// nothing, except when the commit itself failed (an I/O error): the write
// may then have been committed or not.
//
// Its connection comes with its prepared statements. Any number of store
// objects, in threads or processes of one machine, may open the same file
// together.
class SqliteRecipientStore {
public:
    // The schema version this code writes, kept in the database's
    // user_version.
    static constexpr std::int64_t kSchemaVersion = 1;

    // Opens the database file at `path`, creating it when it does not exist
    // (with options.file_permissions), switches it to write-ahead-log mode
    // and brings its schema to kSchemaVersion in one transaction (a failed
    // migration leaves the file as it was). The path is used as given,
    // relative to the working directory, and always as a path: a name that
    // starts with "file:" is a file of that name, never a URI. Any number of
    // processes may open one file at once, a new one too: each waits for the
    // others up to options.busy_timeout.
    //
    // Fails with StoreUnavailable, its message naming the path ("opening the
    // database PATH: ..."), when the file cannot be opened or created, is not
    // a database, cannot switch to write-ahead-log mode within the lock wait,
    // holds a schema newer than kSchemaVersion ("schema version N is newer
    // than this program's M"), or the migration fails.
    [[nodiscard]] static StoreResult<SqliteRecipientStore> open(const std::filesystem::path& path,
                                                                SqliteStoreOptions options = {});

    // A private database in memory, gone when the store is destroyed; no
    // other connection can see it. Fails only as open() does.
    [[nodiscard]] static StoreResult<SqliteRecipientStore> open_in_memory(
        SqliteStoreOptions options = {});

    SqliteRecipientStore(SqliteRecipientStore&& other) noexcept;
    SqliteRecipientStore& operator=(SqliteRecipientStore&& other) noexcept;
    SqliteRecipientStore(const SqliteRecipientStore&) = delete;
    SqliteRecipientStore& operator=(const SqliteRecipientStore&) = delete;
    ~SqliteRecipientStore();

    // RecipientStore's operations.

    // In one transaction. A write the database may swallow: through a
    // trigger, or another program's schema.
    [[nodiscard]] StoreResult<std::expected<std::int64_t, VersionConflict>> upsert_recipient(
        sync::MergedRecipient record, std::int64_t expected_version);
    [[nodiscard]] StoreResult<void> store_conflict_notes(std::string_view recipient_id,
                                                         std::vector<sync::ConflictNote> notes);
    [[nodiscard]] StoreResult<std::optional<std::vector<sync::ConflictNote>>> load_conflict_notes(
        std::string_view recipient_id);
    [[nodiscard]] StoreResult<void> upsert_linked_record(std::string key, LinkedRecord record);
    [[nodiscard]] StoreResult<void> upsert_record_event(std::string key, RecordEvent event);
    // Costs a few index lookups, plus time in proportion to the recipient's
    // own linked records and their events.
    [[nodiscard]] StoreResult<std::optional<RecipientBundle>> load_recipient_bundle(
        std::string_view recipient_id);

    // DurableStore's.
    [[nodiscard]] StoreResult<std::optional<std::int64_t>> load_version(
        std::string_view recipient_id);

    // BatchingStore's. A batch is far cheaper than one transaction for each
    // of its operations.
    [[nodiscard]] StoreResult<void> begin_batch();
    [[nodiscard]] StoreResult<void> commit_batch();
    void abandon_batch() noexcept;

private:
    // The test-only seams (service/db/test_seams.hpp) reach the two below.
    friend struct test_seams::StoreSeams;

    // As the repository's.
    [[nodiscard]] StoreResult<bool> TEST_set_stored_version(std::string_view id,
                                                            std::int64_t version);

    // Removes every stored recipient, note list, linked record and event,
    // leaving the store as a new one, far faster than opening another. Not
    // inside a batch.
    [[nodiscard]] StoreResult<void> TEST_erase_everything();

    struct Impl;
    explicit SqliteRecipientStore(std::unique_ptr<Impl> impl) noexcept;
    // `shown` is what failures name: the path as the caller gave it.
    [[nodiscard]] static StoreResult<SqliteRecipientStore> open_named(
        const char* name, std::string_view shown, bool in_memory,
        const SqliteStoreOptions& options);

    // Never null, except in a moved-from store, which may only be destroyed
    // or assigned to.
    std::unique_ptr<Impl> impl_;
};

static_assert(DurableStore<SqliteRecipientStore>);

}  // namespace service::db
