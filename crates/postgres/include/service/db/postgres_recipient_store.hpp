#pragma once

// A recipient store in a PostgreSQL database: the repository's contract,
// shared by processes on several machines.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/db/recipient_store.hpp"
#include "service/db/repository.hpp"
#include "service/sync/conflict_notes.hpp"
#include "service/sync/records.hpp"

namespace service::db {

struct PostgresStoreOptions {
    // How long a statement waits for a row or table lock another session
    // holds before it answers StoreUnavailable (the server's lock_timeout).
    std::chrono::milliseconds lock_timeout{5000};
};

// The repository's operations over one PostgreSQL database (see
// RecipientRepository for every rule of versions, conflicts, replacement and
// read order; they hold here unchanged), with every result wrapped in
// StoreResult: StoreUnavailable says the server could not answer, with the
// server's or the client library's message and what the store was doing.
//
// The tables live in the first schema of the connection's search_path.
// Keys and texts are stored as bytea: NUL bytes, invalid UTF-8 and empty
// texts read back exactly, and an empty text stays distinct from an absent
// one. Keys of any length are indexed by their SHA-256 digest and compared
// in full. Reads return independent copies.
//
// A write either happened whole or not at all, and a read sees one state of
// the database (one read-only, repeatable-read transaction, its statements
// sent at once). A versioned write is one statement, a transaction of its
// own: a conditional update on the expected version, or an insert that a
// unique index on the recipient id guards, so two sessions racing on one
// recipient never both get the same version; a refused write reads the
// stored version without waiting for any lock. A write is
// acknowledged once the server has committed it: with the server's default
// settings (fsync on, synchronous_commit on) it survives a crash of either
// side and a power loss of the server. When the connection is lost, the
// operation answers StoreUnavailable, and the next operation connects
// again first; a write whose commit was under way when the connection went
// may or may not have been committed.
//
// Thread safety: a store object belongs to one thread at a time (it owns one
// connection). Any number of store objects, in threads, processes or
// machines, may use the same database together.
class PostgresRecipientStore {
public:
    // The schema version this code writes, kept in the table service_schema.
    static constexpr std::int64_t kSchemaVersion = 1;

    // Connects with `connection_string` (libpq's "key=value ..." or URI
    // form) and brings the schema to kSchemaVersion in one transaction,
    // under a lock that makes sessions opening the database together migrate
    // it once (a failed migration leaves the database as it was).
    //
    // Fails with StoreUnavailable when the server cannot be reached or
    // refuses the connection, the database holds a schema newer than
    // kSchemaVersion ("schema version N is newer than this program's M"), or
    // the migration fails. Messages never repeat the connection string, so
    // a password in it is not echoed.
    [[nodiscard]] static StoreResult<PostgresRecipientStore> open(
        const std::string& connection_string, PostgresStoreOptions options = {});

    PostgresRecipientStore(PostgresRecipientStore&& other) noexcept;
    PostgresRecipientStore& operator=(PostgresRecipientStore&& other) noexcept;
    PostgresRecipientStore(const PostgresRecipientStore&) = delete;
    PostgresRecipientStore& operator=(const PostgresRecipientStore&) = delete;
    // Rolls back a batch still open, then closes the connection.
    ~PostgresRecipientStore();

    // RecipientRepository::upsert_recipient, in one statement when it is
    // accepted (one round trip). The inner
    // result is the repository's: the new version, or VersionConflict with
    // the stored record untouched. Throws std::overflow_error, changing
    // nothing, when the stored version is already the largest std::int64_t.
    [[nodiscard]] StoreResult<std::expected<std::int64_t, VersionConflict>> upsert_recipient(
        sync::MergedRecipient record, std::int64_t expected_version);

    // RecipientRepository::store_conflict_notes: replaces the list.
    [[nodiscard]] StoreResult<void> store_conflict_notes(std::string_view recipient_id,
                                                         std::vector<sync::ConflictNote> notes);

    // RecipientRepository::load_conflict_notes.
    [[nodiscard]] StoreResult<std::optional<std::vector<sync::ConflictNote>>> load_conflict_notes(
        std::string_view recipient_id);

    // RecipientRepository::upsert_linked_record, with its joining order.
    [[nodiscard]] StoreResult<void> upsert_linked_record(std::string key, LinkedRecord record);

    // RecipientRepository::upsert_record_event, with its joining order.
    [[nodiscard]] StoreResult<void> upsert_record_event(std::string key, RecordEvent event);

    // RecipientRepository::load_recipient_bundle, from one state of the
    // database: three index lookups in one round trip to the server, plus
    // time in proportion to the recipient's own linked records and events.
    [[nodiscard]] StoreResult<std::optional<RecipientBundle>> load_recipient_bundle(
        std::string_view recipient_id);

    // Starts a batch: every operation until commit_batch() runs in one
    // transaction, which saves a commit per write, and other sessions see
    // all of its writes at once or none. Versions returned inside it are
    // acknowledged only when commit_batch() succeeds. A refused versioned
    // write inside the batch changes nothing and the batch goes on; a
    // StoreUnavailable inside it rolls the whole batch back, and every later
    // operation and commit_batch() answer StoreUnavailable until the batch is
    // ended.
    // REQUIRES: no batch is open.
    [[nodiscard]] StoreResult<void> begin_batch();

    // Commits the open batch and ends it. StoreUnavailable when the commit
    // failed or the batch was already rolled back; it is then ended all the
    // same, with nothing of it kept.
    // REQUIRES: a batch is open.
    [[nodiscard]] StoreResult<void> commit_batch();

    // Rolls the open batch back and ends it. Does nothing without one.
    void abandon_batch() noexcept;

private:
    // The test-only seam (service/db/test_seams.hpp) reaches the one below.
    friend struct test_seams::StoreSeams;

    // As the repository's.
    [[nodiscard]] StoreResult<bool> TEST_set_stored_version(std::string_view id,
                                                            std::int64_t version);

    struct Impl;
    explicit PostgresRecipientStore(std::unique_ptr<Impl> impl) noexcept;

    // Never null, except in a moved-from store, which may only be destroyed
    // or assigned to.
    std::unique_ptr<Impl> impl_;
};

static_assert(RecipientStore<PostgresRecipientStore>);

}  // namespace service::db
