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

#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/sync/conflict_notes.hpp>
#include <service/sync/records.hpp>

namespace service::db {

// The bounds of every wait. Each applies to every statement and to open()
// (its migration too), and to every connection made again after a loss. The
// server reads a zero as "no bound": here it is the least bound the server
// has, 1 ms, which does not wait.
struct PostgresStoreOptions {
    // How long a statement waits for a row or table lock another session
    // holds before it answers StoreUnavailable (the server's lock_timeout).
    // Zero: do not wait.
    std::chrono::milliseconds lock_timeout{5000};
    // How long one statement may run on the server (statement_timeout), and
    // how long a transaction may sit idle on it
    // (idle_in_transaction_session_timeout, set to this plus lock_timeout).
    std::chrono::milliseconds statement_timeout{30000};
    // How long connecting may take, each time (libpq's connect_timeout,
    // which counts whole seconds and waits at least 2).
    std::chrono::seconds connect_timeout{10};
    // How long the server may stay silent. Over TCP, keepalive probes and
    // the user timeout end a connection whose server or network is gone
    // within about this; and the store waits for an answer no longer than
    // statement_timeout + lock_timeout + this, then drops the connection (a
    // stopped server, on any transport) and answers StoreUnavailable.
    std::chrono::seconds network_timeout{30};
};

// A DurableStore over one PostgreSQL database: the contract of its
// operations, its batches and its failures is the concept's
// (service/db/recipient_store.hpp, written once for both durable stores);
// below is only what this store adds. Its failures carry the server's or
// the client library's message.
//
// The tables live in the first schema of the connection's search_path.
// Keys and texts are stored as bytea; keys of any length are indexed by
// their SHA-256 digest and compared in full.
//
// A read is one read-only, repeatable-read transaction, its statements sent
// at once. A versioned write is one statement, a transaction of its own: a
// conditional update on the expected version, or an insert that a unique
// index on the recipient id guards, so two sessions racing on one recipient
// never both get the same version; a refused write reads the stored version
// without waiting for any lock. A write is acknowledged once the server has
// committed it: with the server's default settings (fsync on,
// synchronous_commit on) it survives a crash of either side and a power loss
// of the server. When the connection is lost, the operation answers
// StoreUnavailable, and the next operation connects again first; a write
// whose commit was under way when the connection went may or may not have
// been committed.
//
// Any number of store objects, in threads, processes or machines, may use
// the same database together.
class PostgresRecipientStore {
public:
    // The schema version this code writes, kept in the table service_schema.
    static constexpr std::int64_t kSchemaVersion = 1;

    // Connects with `connection_string` (libpq's "key=value ..." or URI
    // form; the options' bounds take the place of connect_timeout,
    // keepalives and tcp_user_timeout in it) and brings the schema to
    // kSchemaVersion in one transaction, under a lock that makes sessions
    // opening the database together migrate it once (a failed migration
    // leaves the database as it was). Every transaction the store runs names
    // its isolation, whatever the server's default.
    //
    // Fails with StoreUnavailable when the connection string does not parse,
    // the server cannot be reached or refuses the connection, a lock the
    // migration needs is held past lock_timeout, the database holds a schema
    // newer than kSchemaVersion ("schema version N is newer than this
    // program's M"), or the migration fails. Messages never repeat the
    // connection string or the password in it, whatever libpq's own
    // messages would.
    [[nodiscard]] static StoreResult<PostgresRecipientStore> open(
        const std::string& connection_string, PostgresStoreOptions options = {});

    PostgresRecipientStore(PostgresRecipientStore&& other) noexcept;
    PostgresRecipientStore& operator=(PostgresRecipientStore&& other) noexcept;
    PostgresRecipientStore(const PostgresRecipientStore&) = delete;
    PostgresRecipientStore& operator=(const PostgresRecipientStore&) = delete;
    ~PostgresRecipientStore();

    // RecipientStore's operations.

    // In one statement when it is accepted (one round trip). A write the
    // database may swallow: through a trigger, or a rule.
    [[nodiscard]] StoreResult<std::expected<std::int64_t, VersionConflict>> upsert_recipient(
        sync::MergedRecipient record, std::int64_t expected_version);
    [[nodiscard]] StoreResult<void> store_conflict_notes(std::string_view recipient_id,
                                                         std::vector<sync::ConflictNote> notes);
    [[nodiscard]] StoreResult<std::optional<std::vector<sync::ConflictNote>>> load_conflict_notes(
        std::string_view recipient_id);
    [[nodiscard]] StoreResult<void> upsert_linked_record(std::string key, LinkedRecord record);
    [[nodiscard]] StoreResult<void> upsert_record_event(std::string key, RecordEvent event);
    // From one state inside a batch too: three index lookups in one round
    // trip to the server, plus time in proportion to the recipient's own
    // linked records and events.
    [[nodiscard]] StoreResult<std::optional<RecipientBundle>> load_recipient_bundle(
        std::string_view recipient_id);

    // DurableStore's.
    [[nodiscard]] StoreResult<std::optional<std::int64_t>> load_version(
        std::string_view recipient_id);

    // BatchingStore's. A batch saves a commit for each of its writes.
    [[nodiscard]] StoreResult<void> begin_batch();
    [[nodiscard]] StoreResult<void> commit_batch();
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

static_assert(DurableStore<PostgresRecipientStore>);

}  // namespace service::db
