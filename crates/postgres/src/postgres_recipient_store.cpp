#include <poll.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <libpq-fe.h>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include <service/db/postgres_recipient_store.hpp>

#include "db/record_codec.hpp"
#include "db/store_rules.hpp"
#include "db/stored_record.hpp"
#include "postgres_schema.hpp"
#include "pq_connection.hpp"

namespace service::db {
namespace {

using postgres::StatementText;

using detail::kCorrupt;
using detail::kMaxVersion;

// What a value longer than libpq can send makes of a write, or of a read by
// that id.
constexpr std::string_view kValueTooLong = "a value is too long to send";
constexpr std::string_view kIdTooLong = "the id is too long to send";
constexpr std::string_view kDigestCollision =
    "a stored key has the same SHA-256 digest as this one; the write was refused";

// Every transaction names its isolation: the store's reasoning rests on
// these, whatever the server's or the role's default.
constexpr StatementText kBeginWrite =
    postgres::statement("begin_write", "BEGIN ISOLATION LEVEL READ COMMITTED, READ WRITE");
constexpr StatementText kBeginRead =
    postgres::statement("begin_read", "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
constexpr StatementText kCommit = postgres::statement("commit", "COMMIT");
constexpr StatementText kRollback = postgres::statement("rollback", "ROLLBACK");

constexpr const StatementText* kPrepared[] = {
    &kBeginWrite,
    &kBeginRead,
    &kCommit,
    &kRollback,
    &postgres::kUpdateRecipient,
    &postgres::kInsertRecipient,
    &postgres::kSelectVersion,
    &postgres::kSetVersion,
    &postgres::kSelectRecipient,
    &postgres::kUpsertNotes,
    &postgres::kSelectNotes,
    &postgres::kUpsertLinked,
    &postgres::kUpsertEvent,
    &postgres::kSelectLinked,
    &postgres::kSelectEvents,
    &postgres::kSelectBundle,
};

// A write that changed no row although the stored version said it would: a
// trigger or rule swallowed it. Retrying would only repeat it.
constexpr std::string_view kSwallowed =
    "the database changed no row although the stored version allowed the write (a trigger or "
    "rule may have swallowed it, or a stored key has the same SHA-256 digest); nothing was "
    "written";

// What a failed versioned write says it was doing.
constexpr std::string_view kWriting = "writing a recipient";

// How often a versioned write starts again when another session's write
// became visible between its statements; more is a write the database
// swallows.
constexpr int kWriteAttempts = 4;

StoreUnavailable unavailable(std::string_view context, std::string_view message) {
    std::string text(context);
    text += ": ";
    text += message;
    return StoreUnavailable{.message = std::move(text)};
}

// The server's notices ("already exists, skipping") are not for the
// program's output.
void ignore_notice(void* /*unused*/, const char* /*unused*/) {}

bool succeeded(const PGresult* result, ExecStatusType wanted) {
    return result != nullptr && PQresultStatus(result) == wanted;
}

// Rows an INSERT or UPDATE changed.
std::int64_t affected(const PGresult* result) {
    const std::string_view count = PQcmdTuples(const_cast<PGresult*>(result));
    std::int64_t rows = 0;
    std::from_chars(count.data(), count.data() + count.size(), rows);
    return rows;
}

// One row of a result, its columns counted from `at`, as the stored
// record's decoders read it.
struct Row {
    const PGresult* rows;
    int row;
    int at;

    [[nodiscard]] std::string bytes(int column) const { return pq::bytes(rows, row, at + column); }
    [[nodiscard]] std::optional<std::string> optional(int column) const {
        return pq::optional(rows, row, at + column);
    }
    [[nodiscard]] std::int64_t integer(int column) const {
        return pq::int8(rows, row, at + column);
    }
    [[nodiscard]] bool flag(int column) const { return pq::boolean(rows, row, at + column); }
};

// The parameters of one execution, as the stored record's encoders give
// them.
struct Sink {
    pq::Parameters& parameters;

    void bytes(std::string_view value) const noexcept { parameters.bytes(value); }
    void optional(const std::optional<std::string>& value) const noexcept {
        parameters.optional(value);
    }
    void integer(std::int64_t value) const noexcept { parameters.int8(value); }
    void flag(bool value) const noexcept { parameters.boolean(value); }
};

// The record's columns from github_id on, as kUpdateRecipient binds them
// from $4 and kInsertRecipient from $2.
void add_fields(pq::Parameters& parameters, const sync::MergedRecipient& record,
                const detail::EncodedLists& lists) {
    Sink sink{parameters};
    detail::encode_recipient_fields(sink, record, lists);
}

}  // namespace

// A versioned write's outcome: the new version or the conflict, or the
// store's failure.
using VersionedWrite = StoreResult<std::expected<std::int64_t, VersionConflict>>;

struct PostgresRecipientStore::Impl {
    pq::Connection connection;
    // Constant after construction.
    PostgresStoreOptions options;
    pq::Secrets secrets;
    // The session's settings and prepared statements are in place. False
    // after a reconnection whose set-up failed, which the next operation
    // then does again.
    bool session_ready = false;
    // A wait for the server ran out: the connection is dropped and made
    // again at the next operation, whatever libpq thinks of it.
    bool abandoned = false;

    // The batch open on the connection, if one is: operations run inside
    // its transaction.
    detail::BatchState batch;

    // Settings and prepared statements belong to a session: set again on
    // every connection, the first and each one after a loss. The settings
    // come first, so that every later statement, the migration's too, waits
    // within the bounds.
    [[nodiscard]] StoreResult<void> apply_settings();
    [[nodiscard]] StoreResult<void> prepare_statements();
    [[nodiscard]] StoreResult<void> migrate();

    [[nodiscard]] std::string result_error(const PGresult* result) const {
        return pq::result_error(connection.get(), result, secrets);
    }
    [[nodiscard]] std::string connection_error() const {
        return pq::connection_error(connection.get(), secrets);
    }

    // Waits for the next result of what was sent, up to the statement
    // timeout and the network's bound; null when the connection failed or the
    // wait ran out (which abandons the connection).
    [[nodiscard]] pq::Result next_result();
    // Waits until the socket is ready for `events` and reads what came; false
    // when the connection failed or `deadline` passed (which abandons it).
    [[nodiscard]] bool wait_for_socket(std::chrono::steady_clock::time_point deadline,
                                       short events);

    // Connects again when the connection was lost. Only outside a batch:
    // a batch dies with its connection.
    [[nodiscard]] StoreResult<void> ensure_connected();

    // Runs a prepared statement: its result, or null when it could not be
    // sent or its answer did not come in time.
    [[nodiscard]] pq::Result execute(const StatementText& statement,
                                     const pq::Parameters& parameters = {});
    // The same for fixed SQL that binds nothing.
    [[nodiscard]] pq::Result execute_text(std::string_view sql);
    // The last result of what was sent, once the connection is idle again.
    [[nodiscard]] pq::Result last_result();

    // StoreUnavailable with the server's message for `result`. Inside a
    // batch, rolls the batch back first.
    [[nodiscard]] StoreUnavailable fail(std::string_view context, const PGresult* result) {
        return fail_with(unavailable(context, describe(result)));
    }
    // The server's message, or why no result came.
    [[nodiscard]] std::string describe(const PGresult* result) const {
        if (result == nullptr && abandoned) {
            return "no answer from the server within the statement timeout; the connection was "
                   "dropped";
        }
        return result_error(result);
    }
    [[nodiscard]] StoreUnavailable fail_with(StoreUnavailable failure);

    // Rolls back the transaction the session is in, if any.
    void roll_back() noexcept;

    // Runs `body`, whose statements are each a transaction of their own, or
    // part of the open batch's. Answers for the batch when an earlier failure
    // rolled it back, and connects again first when the connection was lost.
    template <typename Body>
    auto operation(Body body) -> decltype(body());

    // Sends the statements at once and returns their results in order: one
    // round trip. Nothing when they could not be sent or the connection
    // broke; a statement's own failure is in its result.
    struct Step {
        const StatementText* statement;
        const pq::Parameters* parameters;
    };
    [[nodiscard]] std::optional<std::vector<pq::Result>> pipeline(std::span<const Step> steps);

    // Runs one write statement that must change exactly one row.
    [[nodiscard]] StoreResult<void> write_one(const StatementText& statement,
                                              const pq::Parameters& parameters,
                                              std::string_view context);

    [[nodiscard]] VersionedWrite upsert_recipient(const sync::MergedRecipient& record,
                                                  std::int64_t expected_version);
    // The statements of a versioned write, each its own transaction: the
    // outcome, or nothing where the row was not as the statement needs it
    // (there already, for the insert; absent or at another version, for the
    // update).
    [[nodiscard]] std::optional<VersionedWrite> insert_first(const sync::MergedRecipient& record,
                                                             const detail::EncodedLists& lists);
    [[nodiscard]] std::optional<VersionedWrite> update_from(const sync::MergedRecipient& record,
                                                            const detail::EncodedLists& lists,
                                                            std::int64_t expected_version);
    [[nodiscard]] StoreResult<std::optional<RecipientBundle>> load_bundle(
        std::string_view recipient_id);
    [[nodiscard]] StoreResult<std::optional<RecipientBundle>> load_bundle_in_batch(
        const pq::Parameters& id);
};

// A duration as the server's settings read it, in milliseconds. Zero would
// be "no bound" to the server: the least bound it has stands for it.
std::string server_milliseconds(std::chrono::milliseconds duration) {
    return std::to_string(std::max<std::chrono::milliseconds::rep>(duration.count(), 1));
}

StoreResult<void> PostgresRecipientStore::Impl::apply_settings() {
    PQsetNoticeProcessor(connection.get(), &ignore_notice, nullptr);
    const std::string lock = server_milliseconds(options.lock_timeout);
    const std::string statement = server_milliseconds(options.statement_timeout);
    const std::string idle = server_milliseconds(options.statement_timeout + options.lock_timeout);
    const std::array<const char*, 3> values{lock.c_str(), statement.c_str(), idle.c_str()};
    pq::Result set =
        PQsendQueryParams(connection.get(), std::string(postgres::kSessionSettings).c_str(),
                          static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                          0) == 1
            ? last_result()
            : nullptr;
    if (!succeeded(set.get(), PGRES_TUPLES_OK)) {
        return std::unexpected(unavailable("setting up the session", describe(set.get())));
    }
    return {};
}

StoreResult<void> PostgresRecipientStore::Impl::prepare_statements() {
    PGconn* raw = connection.get();
    // What an earlier, failed set-up of this session prepared.
    if (pq::Result cleared = execute_text("DEALLOCATE ALL");
        !succeeded(cleared.get(), PGRES_COMMAND_OK)) {
        return std::unexpected(unavailable("preparing the statements", describe(cleared.get())));
    }
    for (const StatementText* statement : kPrepared) {
        pq::Result result = PQsendPrepare(raw, statement->name, std::string(statement->sql).c_str(),
                                          statement->count, statement->types.data()) == 1
                                ? last_result()
                                : nullptr;
        if (!succeeded(result.get(), PGRES_COMMAND_OK)) {
            return std::unexpected(unavailable("preparing the statements", describe(result.get())));
        }
    }
    return {};
}

StoreResult<void> PostgresRecipientStore::Impl::migrate() {
    constexpr std::string_view kContext = "migrating the schema";
    // Fixed SQL that binds nothing, run once per open: not worth preparing.
    const auto run = [this](std::string_view sql, ExecStatusType wanted) {
        pq::Result result = execute_text(sql);
        return succeeded(result.get(), wanted) ? std::optional<std::string>()
                                               : describe(result.get());
    };
    const auto fail = [&](std::string_view context, const std::string& message) {
        roll_back();
        return std::unexpected(unavailable(context, message));
    };
    for (const std::string_view sql : {std::string_view("BEGIN ISOLATION LEVEL READ COMMITTED"),
                                       postgres::kLockMigrations, postgres::kCreateVersionTable}) {
        if (std::optional<std::string> error =
                run(sql, sql == postgres::kLockMigrations ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) {
            return fail(kContext, *error);
        }
    }
    pq::Result version =
        PQsendQueryParams(connection.get(), std::string(postgres::kSelectSchemaVersion).c_str(), 0,
                          nullptr, nullptr, nullptr, nullptr, 1) == 1
            ? last_result()
            : nullptr;
    if (!succeeded(version.get(), PGRES_TUPLES_OK) || PQntuples(version.get()) != 1) {
        return fail("reading the schema version", describe(version.get()));
    }
    const std::int64_t found = pq::int8(version.get(), 0, 0);
    if (found > kSchemaVersion) {
        return fail("opening the database", detail::schema_too_new(found, kSchemaVersion));
    }
    for (const postgres::Migration& step : postgres::kMigrations) {
        if (step.version <= found) {
            continue;
        }
        if (std::optional<std::string> error = run(step.sql, PGRES_COMMAND_OK)) {
            return fail("migrating the schema to version " + std::to_string(step.version), *error);
        }
    }
    if (std::optional<std::string> error = run("COMMIT", PGRES_COMMAND_OK)) {
        return fail("committing the schema migration", *error);
    }
    return {};
}

StoreResult<void> PostgresRecipientStore::Impl::ensure_connected() {
    if (PQstatus(connection.get()) != CONNECTION_OK || abandoned) {
        session_ready = false;
        abandoned = false;
        PQreset(connection.get());
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            return std::unexpected(unavailable("connecting again", connection_error()));
        }
        PQsetnonblocking(connection.get(), 1);
    }
    if (session_ready) {
        return {};
    }
    if (StoreResult<void> set = apply_settings(); !set) {
        return set;
    }
    if (StoreResult<void> prepared = prepare_statements(); !prepared) {
        return prepared;
    }
    session_ready = true;
    return {};
}

pq::Result PostgresRecipientStore::Impl::next_result() {
    PGconn* raw = connection.get();
    using Clock = std::chrono::steady_clock;
    // The server ends a statement at its timeout; the network's bound is for
    // the answer saying so to arrive.
    const Clock::time_point deadline =
        Clock::now() + options.statement_timeout + options.lock_timeout + options.network_timeout;
    // What was sent may still wait in the connection's buffer (it does not
    // block): it goes first, while the server's answers are read so that
    // neither side waits for the other.
    for (int unsent = PQflush(raw); unsent != 0; unsent = PQflush(raw)) {
        if (unsent < 0 || !wait_for_socket(deadline, POLLIN | POLLOUT)) {
            return nullptr;
        }
    }
    while (PQisBusy(raw) != 0) {
        if (!wait_for_socket(deadline, POLLIN)) {
            return nullptr;
        }
    }
    return pq::Result(PQgetResult(raw));
}

bool PostgresRecipientStore::Impl::wait_for_socket(std::chrono::steady_clock::time_point deadline,
                                                   short events) {
    using Clock = std::chrono::steady_clock;
    PGconn* raw = connection.get();
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd socket{.fd = PQsocket(raw), .events = events, .revents = 0};
        const int ready = left <= 0 ? 0
                                    : ::poll(&socket, 1,
                                             static_cast<int>(std::min<decltype(left)>(
                                                 left, std::numeric_limits<int>::max())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            abandoned = true;
            return false;
        }
        return ready > 0 && PQconsumeInput(raw) == 1;
    }
}

pq::Result PostgresRecipientStore::Impl::last_result() {
    pq::Result last;
    while (pq::Result next = next_result()) {
        last = std::move(next);
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            break;
        }
    }
    return abandoned ? nullptr : std::move(last);
}

pq::Result PostgresRecipientStore::Impl::execute(const StatementText& statement,
                                                 const pq::Parameters& parameters) {
    if (PQsendQueryPrepared(connection.get(), statement.name, parameters.count(),
                            parameters.values(), parameters.lengths(), parameters.formats(),
                            1) != 1) {
        return nullptr;
    }
    return last_result();
}

pq::Result PostgresRecipientStore::Impl::execute_text(std::string_view sql) {
    if (PQsendQuery(connection.get(), std::string(sql).c_str()) != 1) {
        return nullptr;
    }
    return last_result();
}

StoreUnavailable PostgresRecipientStore::Impl::fail_with(StoreUnavailable failure) {
    return batch.fail(std::move(failure), [this] { roll_back(); });
}

void PostgresRecipientStore::Impl::roll_back() noexcept {
    const PGTransactionStatusType status = PQtransactionStatus(connection.get());
    if (!abandoned && (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)) {
        pq::Result ignored = execute_text("ROLLBACK");
    }
}

template <typename Body>
auto PostgresRecipientStore::Impl::operation(Body body) -> decltype(body()) {
    if (batch.open()) {
        if (std::optional<StoreUnavailable> refused = batch.refusal()) {
            return std::unexpected(std::move(*refused));
        }
        return body();
    }
    if (StoreResult<void> connected = ensure_connected(); !connected) {
        return std::unexpected(std::move(connected.error()));
    }
    return body();
}

std::optional<std::vector<pq::Result>> PostgresRecipientStore::Impl::pipeline(
    std::span<const Step> steps) {
    PGconn* raw = connection.get();
    if (PQenterPipelineMode(raw) != 1) {
        return std::nullopt;
    }
    bool sent = true;
    for (const auto& [statement, parameters] : steps) {
        static const pq::Parameters kNone;
        const pq::Parameters& values = parameters != nullptr ? *parameters : kNone;
        if (PQsendQueryPrepared(raw, statement->name, values.count(), values.values(),
                                values.lengths(), values.formats(), 1) != 1) {
            sent = false;
            break;
        }
    }
    std::vector<pq::Result> results;
    if (sent && PQpipelineSync(raw) == 1) {
        results.reserve(steps.size());
        // Each statement's result, then a null that ends it; then the sync.
        for (std::size_t i = 0; i < steps.size() && !abandoned; ++i) {
            results.push_back(next_result());
            while (next_result() != nullptr) {
            }
        }
        while (!abandoned) {
            const pq::Result rest = next_result();
            if (rest == nullptr || PQresultStatus(rest.get()) == PGRES_PIPELINE_SYNC) {
                break;
            }
        }
    }
    if (!abandoned) {
        PQexitPipelineMode(raw);
    }
    if (results.size() != steps.size() ||
        std::ranges::any_of(results, [](const pq::Result& result) { return result == nullptr; })) {
        return std::nullopt;
    }
    return results;
}

StoreResult<void> PostgresRecipientStore::Impl::write_one(const StatementText& statement,
                                                          const pq::Parameters& parameters,
                                                          std::string_view context) {
    if (!parameters.valid()) {
        return std::unexpected(fail_with(unavailable(context, kValueTooLong)));
    }
    pq::Result result = execute(statement, parameters);
    if (!succeeded(result.get(), PGRES_COMMAND_OK)) {
        return std::unexpected(fail(context, result.get()));
    }
    if (affected(result.get()) != 1) {
        return std::unexpected(fail_with(unavailable(context, kDigestCollision)));
    }
    return {};
}

std::optional<VersionedWrite> PostgresRecipientStore::Impl::insert_first(
    const sync::MergedRecipient& record, const detail::EncodedLists& lists) {
    pq::Parameters insert;
    insert.bytes(record.recipient_id);
    add_fields(insert, record, lists);
    if (!insert.valid()) {
        return std::unexpected(fail_with(unavailable(kWriting, kValueTooLong)));
    }
    pq::Result inserted = execute(postgres::kInsertRecipient, insert);
    if (!succeeded(inserted.get(), PGRES_COMMAND_OK)) {
        return std::unexpected(fail(kWriting, inserted.get()));
    }
    if (affected(inserted.get()) == 1) {
        return std::expected<std::int64_t, VersionConflict>(1);
    }
    // Another session's first write, or a key with the same digest, came
    // first: a read tells which.
    return std::nullopt;
}

std::optional<VersionedWrite> PostgresRecipientStore::Impl::update_from(
    const sync::MergedRecipient& record, const detail::EncodedLists& lists,
    std::int64_t expected_version) {
    pq::Parameters update;
    update.bytes(record.recipient_id).int8(expected_version).int8(expected_version + 1);
    add_fields(update, record, lists);
    if (!update.valid()) {
        return std::unexpected(fail_with(unavailable(kWriting, kValueTooLong)));
    }
    pq::Result updated = execute(postgres::kUpdateRecipient, update);
    if (!succeeded(updated.get(), PGRES_COMMAND_OK)) {
        return std::unexpected(fail(kWriting, updated.get()));
    }
    if (affected(updated.get()) == 1) {
        return std::expected<std::int64_t, VersionConflict>(expected_version + 1);
    }
    return std::nullopt;
}

VersionedWrite PostgresRecipientStore::Impl::upsert_recipient(const sync::MergedRecipient& record,
                                                              std::int64_t expected_version) {
    const detail::EncodedLists lists = detail::encode_lists(record);
    // No transaction around the statements: each is one, and every outcome
    // rests on one of them alone. The update or the insert either took
    // effect whole or not at all; the reads between them decide nothing the
    // next statement does not check again.
    return operation([&]() -> VersionedWrite {
        // A first write is almost always of a new recipient: one round trip,
        // where the update and the read would find nothing first. The insert
        // waits only for a session inserting the same id, as it would below.
        bool insert_refused = false;
        if (expected_version == 0) {
            if (std::optional<VersionedWrite> done = insert_first(record, lists)) {
                return std::move(*done);
            }
            insert_refused = true;
        }
        // Repeats only when another session's write became visible between
        // the statements: its first write of the recipient, or one that left
        // exactly the expected version, which versions only ever growing
        // makes rare. A write that keeps finding the expected version and
        // changing nothing was swallowed.
        for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
            // The largest version has no successor to set: such a write can
            // only conflict or overflow, which the stored version tells
            // apart.
            if (expected_version != kMaxVersion) {
                if (std::optional<VersionedWrite> done =
                        update_from(record, lists, expected_version)) {
                    return std::move(*done);
                }
            }
            // A plain read waits for no lock, where an insert would wait
            // for every session holding the row: most refusals end here.
            pq::Result version =
                execute(postgres::kSelectVersion, pq::Parameters().bytes(record.recipient_id));
            if (!succeeded(version.get(), PGRES_TUPLES_OK)) {
                return std::unexpected(fail(kWriting, version.get()));
            }
            if (PQntuples(version.get()) == 0) {
                if (insert_refused) {
                    break;
                }
                if (std::optional<VersionedWrite> done = insert_first(record, lists)) {
                    return std::move(*done);
                }
                insert_refused = true;
                continue;
            }
            const std::int64_t stored = pq::int8(version.get(), 0, 0);
            if (stored != expected_version) {
                return std::expected<std::int64_t, VersionConflict>(std::unexpected(
                    VersionConflict{.expected = expected_version, .actual = stored}));
            }
            if (stored == kMaxVersion) {
                detail::throw_version_overflow();
            }
        }
        return std::unexpected(fail_with(unavailable(kWriting, kSwallowed)));
    });
}

StoreResult<std::optional<RecipientBundle>> PostgresRecipientStore::Impl::load_bundle(
    std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading a recipient";
    pq::Parameters id;
    id.bytes(recipient_id);
    if (!id.valid()) {
        return std::unexpected(fail_with(unavailable(kContext, kIdTooLong)));
    }
    if (batch.open()) {
        return load_bundle_in_batch(id);
    }
    // In a read-only transaction of its own, so the three reads see one
    // state; all of it in one round trip.
    const std::array<Step, 5> steps{{
        {.statement = &kBeginRead, .parameters = nullptr},
        {.statement = &postgres::kSelectRecipient, .parameters = &id},
        {.statement = &postgres::kSelectLinked, .parameters = &id},
        {.statement = &postgres::kSelectEvents, .parameters = &id},
        {.statement = &kCommit, .parameters = nullptr},
    }};
    std::optional<std::vector<pq::Result>> results = pipeline(steps);
    if (!results.has_value()) {
        return std::unexpected(fail(kContext, nullptr));
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool control = i == 0 || i + 1 == steps.size();
        const PGresult* result = (*results)[i].get();
        if (!succeeded(result, control ? PGRES_COMMAND_OK : PGRES_TUPLES_OK)) {
            StoreUnavailable failed = fail(kContext, result);
            roll_back();
            return std::unexpected(std::move(failed));
        }
    }
    const PGresult* record_rows = (*results)[1].get();
    const PGresult* linked_rows = (*results)[2].get();
    const PGresult* event_rows = (*results)[3].get();
    if (PQntuples(record_rows) == 0) {
        return std::optional<RecipientBundle>();
    }
    std::optional<sync::MergedRecipient> record =
        detail::decode_recipient(Row{.rows = record_rows, .row = 0, .at = 0});
    if (!record.has_value()) {
        return std::unexpected(fail_with(unavailable(kContext, kCorrupt)));
    }
    RecipientBundle bundle{.record = std::move(*record), .linked = {}, .events = {}};
    const int linked_count = PQntuples(linked_rows);
    bundle.linked.reserve(static_cast<std::size_t>(linked_count));
    for (int row = 0; row < linked_count; ++row) {
        std::optional<LinkedRecord> linked =
            detail::decode_linked(Row{.rows = linked_rows, .row = row, .at = 0});
        if (!linked.has_value()) {
            return std::unexpected(fail_with(unavailable(kContext, kCorrupt)));
        }
        bundle.linked.push_back(std::move(*linked));
    }
    const int event_count = PQntuples(event_rows);
    bundle.events.reserve(static_cast<std::size_t>(event_count));
    for (int row = 0; row < event_count; ++row) {
        bundle.events.push_back(detail::decode_event(Row{.rows = event_rows, .row = row, .at = 0}));
    }
    return bundle;
}

// A batch runs at read committed, where each statement sees the state of its
// own start: the three reads of a bundle are one statement there, so that
// they see one state of the database (and the batch's own writes).
StoreResult<std::optional<RecipientBundle>> PostgresRecipientStore::Impl::load_bundle_in_batch(
    const pq::Parameters& id) {
    constexpr std::string_view kContext = "reading a recipient";
    pq::Result rows = execute(postgres::kSelectBundle, id);
    if (!succeeded(rows.get(), PGRES_TUPLES_OK)) {
        return std::unexpected(fail(kContext, rows.get()));
    }
    const PGresult* result = rows.get();
    const int count = PQntuples(result);
    if (count == 0 || pq::int8(result, 0, postgres::kBundlePart) != 0) {
        return std::optional<RecipientBundle>();
    }
    std::optional<sync::MergedRecipient> record =
        detail::decode_recipient(Row{.rows = result, .row = 0, .at = postgres::kBundleRecipient});
    if (!record.has_value()) {
        return std::unexpected(fail_with(unavailable(kContext, kCorrupt)));
    }
    RecipientBundle bundle{.record = std::move(*record), .linked = {}, .events = {}};
    for (int row = 1; row < count; ++row) {
        if (pq::int8(result, row, postgres::kBundlePart) == 1) {
            std::optional<LinkedRecord> linked = detail::decode_linked(
                Row{.rows = result, .row = row, .at = postgres::kBundleLinked});
            if (!linked.has_value()) {
                return std::unexpected(fail_with(unavailable(kContext, kCorrupt)));
            }
            bundle.linked.push_back(std::move(*linked));
        } else {
            bundle.events.push_back(detail::decode_event(
                Row{.rows = result, .row = row, .at = postgres::kBundleEvent}));
        }
    }
    return bundle;
}

namespace {

// Connects with the caller's connection string and the store's bounds, which
// come after it and so take the place of the same keywords in it. Over TCP,
// keepalive probes and the user timeout end a connection whose server or
// network went silent within about the network bound.
PGconn* connect(const std::string& connection_string, const PostgresStoreOptions& options) {
    const auto seconds = [](std::chrono::seconds duration) {
        return std::to_string(std::max<std::chrono::seconds::rep>(duration.count(), 1));
    };
    const std::chrono::seconds network = options.network_timeout;
    const std::string connect_timeout = seconds(options.connect_timeout);
    const std::string idle = seconds(network / 3);
    const std::string interval = seconds(network / 9);
    const std::string user_timeout =
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(network).count());
    const std::array<const char*, 9> keywords{"dbname",
                                              "connect_timeout",
                                              "keepalives",
                                              "keepalives_idle",
                                              "keepalives_interval",
                                              "keepalives_count",
                                              "tcp_user_timeout",
                                              nullptr,
                                              nullptr};
    const std::array<const char*, 9> values{connection_string.c_str(),
                                            connect_timeout.c_str(),
                                            "1",
                                            idle.c_str(),
                                            interval.c_str(),
                                            "3",
                                            user_timeout.c_str(),
                                            nullptr,
                                            nullptr};
    return PQconnectdbParams(keywords.data(), values.data(), 1);
}

}  // namespace

StoreResult<PostgresRecipientStore> PostgresRecipientStore::open(
    const std::string& connection_string, PostgresStoreOptions options) {
    if (connection_string.find('\0') != std::string::npos) {
        return std::unexpected(unavailable("connecting", "the connection string holds a NUL byte"));
    }
    std::string refusal;
    std::optional<pq::Secrets> secrets = pq::Secrets::of(connection_string, refusal);
    if (!secrets.has_value()) {
        return std::unexpected(
            unavailable("connecting", "the connection string is not valid: " + refusal));
    }
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->secrets = std::move(*secrets);
    impl->connection.reset(connect(connection_string, options));
    if (PQstatus(impl->connection.get()) != CONNECTION_OK) {
        return std::unexpected(unavailable("connecting", impl->connection_error()));
    }
    // Sends never block: next_result() flushes them within its bound.
    PQsetnonblocking(impl->connection.get(), 1);
    // The bounds first, so the migration waits within them; the migration
    // before the statements, so they find their tables.
    if (StoreResult<void> set = impl->apply_settings(); !set) {
        return std::unexpected(std::move(set.error()));
    }
    if (StoreResult<void> migrated = impl->migrate(); !migrated) {
        return std::unexpected(std::move(migrated.error()));
    }
    if (StoreResult<void> prepared = impl->prepare_statements(); !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    impl->session_ready = true;
    return PostgresRecipientStore(std::move(impl));
}

PostgresRecipientStore::PostgresRecipientStore(std::unique_ptr<Impl> impl) noexcept
    : impl_(std::move(impl)) {}
PostgresRecipientStore::PostgresRecipientStore(PostgresRecipientStore&& other) noexcept = default;
PostgresRecipientStore& PostgresRecipientStore::operator=(PostgresRecipientStore&& other) noexcept =
    default;

PostgresRecipientStore::~PostgresRecipientStore() {
    if (impl_ != nullptr) {
        abandon_batch();
    }
}

VersionedWrite PostgresRecipientStore::upsert_recipient(
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the repository's signature
    sync::MergedRecipient record, std::int64_t expected_version) {
    return impl_->upsert_recipient(record, expected_version);
}

StoreResult<void> PostgresRecipientStore::store_conflict_notes(
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the repository's signature
    std::string_view recipient_id, std::vector<sync::ConflictNote> notes) {
    constexpr std::string_view kContext = "storing conflict notes";
    const std::string encoded = detail::encode_notes(notes);
    return impl_->operation([&] {
        return impl_->write_one(postgres::kUpsertNotes,
                                pq::Parameters().bytes(recipient_id).bytes(encoded), kContext);
    });
}

StoreResult<std::optional<std::vector<sync::ConflictNote>>>
PostgresRecipientStore::load_conflict_notes(std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading conflict notes";
    using Loaded = StoreResult<std::optional<std::vector<sync::ConflictNote>>>;
    return impl_->operation([&]() -> Loaded {
        pq::Result rows =
            impl_->execute(postgres::kSelectNotes, pq::Parameters().bytes(recipient_id));
        if (!succeeded(rows.get(), PGRES_TUPLES_OK)) {
            return std::unexpected(impl_->fail(kContext, rows.get()));
        }
        if (PQntuples(rows.get()) == 0) {
            return std::optional<std::vector<sync::ConflictNote>>();
        }
        std::optional<std::vector<sync::ConflictNote>> notes =
            detail::decode_notes(pq::bytes(rows.get(), 0, 0));
        if (!notes.has_value()) {
            return std::unexpected(impl_->fail_with(unavailable(kContext, kCorrupt)));
        }
        return notes;
    });
}

StoreResult<void> PostgresRecipientStore::upsert_linked_record(std::string key,
                                                               LinkedRecord record) {
    constexpr std::string_view kContext = "writing a linked record";
    const std::string labels = detail::encode_texts(record.labels);
    return impl_->operation([&] {
        pq::Parameters parameters;
        Sink sink{parameters};
        detail::encode_linked(sink, key, record, labels);
        return impl_->write_one(postgres::kUpsertLinked, parameters, kContext);
    });
}

StoreResult<void> PostgresRecipientStore::upsert_record_event(std::string key, RecordEvent event) {
    constexpr std::string_view kContext = "writing a record event";
    return impl_->operation([&] {
        pq::Parameters parameters;
        Sink sink{parameters};
        detail::encode_event(sink, key, event);
        return impl_->write_one(postgres::kUpsertEvent, parameters, kContext);
    });
}

StoreResult<std::optional<RecipientBundle>> PostgresRecipientStore::load_recipient_bundle(
    std::string_view recipient_id) {
    return impl_->operation([&] { return impl_->load_bundle(recipient_id); });
}

StoreResult<std::optional<std::int64_t>> PostgresRecipientStore::load_version(
    std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading a recipient's version";
    using Loaded = StoreResult<std::optional<std::int64_t>>;
    return impl_->operation([&]() -> Loaded {
        pq::Parameters id;
        id.bytes(recipient_id);
        if (!id.valid()) {
            return std::unexpected(impl_->fail_with(unavailable(kContext, kIdTooLong)));
        }
        pq::Result rows = impl_->execute(postgres::kSelectVersion, id);
        if (!succeeded(rows.get(), PGRES_TUPLES_OK)) {
            return std::unexpected(impl_->fail(kContext, rows.get()));
        }
        if (PQntuples(rows.get()) == 0) {
            return std::optional<std::int64_t>();
        }
        return pq::int8(rows.get(), 0, 0);
    });
}

StoreResult<void> PostgresRecipientStore::begin_batch() {
    assert(!impl_->batch.open());
    if (StoreResult<void> connected = impl_->ensure_connected(); !connected) {
        return connected;
    }
    if (pq::Result begun = impl_->execute(kBeginWrite); !succeeded(begun.get(), PGRES_COMMAND_OK)) {
        return std::unexpected(impl_->fail("starting a batch", begun.get()));
    }
    impl_->batch.begin();
    return {};
}

StoreResult<void> PostgresRecipientStore::commit_batch() {
    assert(impl_->batch.open());
    if (StoreResult<void> ready = impl_->batch.before_commit(); !ready) {
        return ready;
    }
    pq::Result committed = impl_->execute(kCommit);
    // Ended before fail(), which would roll back a batch still open: the
    // rollback below ends the transaction a failed commit may leave.
    impl_->batch.end();
    if (!succeeded(committed.get(), PGRES_COMMAND_OK)) {
        StoreUnavailable failed = impl_->fail("committing a batch", committed.get());
        impl_->roll_back();
        return std::unexpected(std::move(failed));
    }
    return {};
}

void PostgresRecipientStore::abandon_batch() noexcept {
    impl_->batch.abandon([this]() noexcept { impl_->roll_back(); });
}

StoreResult<bool> PostgresRecipientStore::TEST_set_stored_version(std::string_view id,
                                                                  std::int64_t version) {
    constexpr std::string_view kContext = "setting a stored version";
    return impl_->operation([&]() -> StoreResult<bool> {
        pq::Result result =
            impl_->execute(postgres::kSetVersion, pq::Parameters().bytes(id).int8(version));
        if (!succeeded(result.get(), PGRES_COMMAND_OK)) {
            return std::unexpected(impl_->fail(kContext, result.get()));
        }
        return affected(result.get()) == 1;
    });
}

}  // namespace service::db
