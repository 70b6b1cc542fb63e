#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include <service/db/sqlite_recipient_store.hpp>

#include "db/record_codec.hpp"
#include "db/store_rules.hpp"
#include "db/stored_record.hpp"
#include "sqlite_schema.hpp"
#include "sqlite_statement.hpp"

namespace service::db {
namespace {

using sqlite::Connection;
using sqlite::Execution;
using sqlite::Statement;

using detail::kCorrupt;
using detail::kMaxVersion;

// How many steps of a statement's program run between two looks at the
// clock: a few microseconds' work.
constexpr int kProgressSteps = 1000;
// A write that changed no row although the stored version said it would: a
// trigger, or another program's change to the schema, swallowed it.
constexpr std::string_view kSwallowed =
    "the database changed no row although the stored version allowed the write (a trigger or "
    "another program may have swallowed it); nothing was written";

StoreUnavailable unavailable(std::string message) {
    return StoreUnavailable{.message = std::move(message)};
}

// Runs fixed SQL that binds nothing: transaction control, pragmas, schema.
bool exec(sqlite3* connection, const char* sql) {
    return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A step of opening that failed, with SQLite's code for it, so that a lock
// another opener holds can be told from every other failure.
struct OpenFailure {
    std::string message;
    int code = SQLITE_ERROR;
};
using OpenStep = std::expected<void, OpenFailure>;

std::unexpected<OpenFailure> open_failure(sqlite3* connection, std::string_view context) {
    return std::unexpected(OpenFailure{.message = sqlite::error_text(connection, context),
                                       .code = sqlite3_extended_errcode(connection)});
}

std::expected<std::int64_t, OpenFailure> user_version(sqlite3* connection) {
    std::optional<Statement> pragma = Statement::prepare(connection, "PRAGMA user_version");
    if (!pragma.has_value() || pragma->step() != SQLITE_ROW) {
        return open_failure(connection, "reading the schema version");
    }
    return pragma->column_int(0);
}

// Brings the schema to kSchemaVersion in one write transaction, so that
// connections opening the file together migrate it once, and a failed step
// leaves it as it was.
OpenStep migrate(sqlite3* connection) {
    if (!exec(connection, "BEGIN IMMEDIATE")) {
        return open_failure(connection, "migrating the schema");
    }
    // The failure is taken before the rollback, which replaces SQLite's
    // last error with its own.
    const auto fail = [connection](std::unexpected<OpenFailure> failure) {
        exec(connection, "ROLLBACK");
        return failure;
    };
    const std::expected<std::int64_t, OpenFailure> found = user_version(connection);
    if (!found.has_value()) {
        return fail(std::unexpected(found.error()));
    }
    if (*found > SqliteRecipientStore::kSchemaVersion) {
        return fail(std::unexpected(OpenFailure{
            .message = detail::schema_too_new(*found, SqliteRecipientStore::kSchemaVersion) +
                       " the database"}));
    }
    for (const sqlite::Migration& step : sqlite::kMigrations) {
        if (step.version <= *found) {
            continue;
        }
        if (sqlite3_exec(connection, std::string(step.sql).c_str(), nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            return fail(open_failure(
                connection, "migrating the schema to version " + std::to_string(step.version)));
        }
    }
    if (!exec(connection, "COMMIT")) {
        return fail(open_failure(connection, "committing the schema migration"));
    }
    return {};
}

OpenStep configure(sqlite3* connection, bool in_memory, const SqliteStoreOptions& options) {
    if (!in_memory) {
        std::optional<Statement> wal = Statement::prepare(connection, "PRAGMA journal_mode = WAL");
        if (!wal.has_value() || wal->step() != SQLITE_ROW) {
            return open_failure(connection, "switching to write-ahead logging");
        }
        if (wal->column_bytes(0) != "wal") {
            return std::unexpected(
                OpenFailure{.message = "switching to write-ahead logging: the database stayed in " +
                                       wal->column_bytes(0) + " mode"});
        }
    }
    const char* synchronous = options.synchronous == SqliteSynchronous::Full
                                  ? "PRAGMA synchronous = FULL"
                                  : "PRAGMA synchronous = NORMAL";
    if (!exec(connection, synchronous)) {
        return open_failure(connection, "setting synchronous");
    }
    return {};
}

// Configures the connection and migrates the schema. SQLite answers "database
// is locked" at once, without waiting, to a connection that finds another one
// switching a new file to write-ahead logging or recovering its log, where
// waiting inside SQLite could deadlock; nothing is held between the steps
// here, so the store waits instead, up to the lock wait, and starts again.
OpenStep set_up(sqlite3* connection, bool in_memory, const SqliteStoreOptions& options) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + options.busy_timeout;
    std::chrono::milliseconds pause{1};
    for (;;) {
        OpenStep step = configure(connection, in_memory, options);
        if (step.has_value()) {
            step = migrate(connection);
        }
        const bool busy = !step.has_value() && (step.error().code & 0xFF) == SQLITE_BUSY;
        const Clock::time_point now = Clock::now();
        if (!busy || now >= deadline) {
            return step;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
}

// Creates a missing database file with `permissions` before SQLite opens it,
// which would create it readable by everyone under the usual umask; SQLite
// gives its log files the database file's permissions. An existing file is
// left as it is. Whatever fails here, SQLite's own open reports.
void create_owner_file(const std::string& name, std::filesystem::perms permissions) {
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                  static_cast<mode_t>(permissions));
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

// The current row of a statement, as the stored record's decoders read it.
class Row {
public:
    explicit Row(const Statement& statement) noexcept : statement_(statement) {}
    [[nodiscard]] std::string bytes(int column) const { return statement_.column_bytes(column); }
    [[nodiscard]] std::optional<std::string> optional(int column) const {
        return statement_.column_optional(column);
    }
    [[nodiscard]] std::int64_t integer(int column) const { return statement_.column_int(column); }
    [[nodiscard]] bool flag(int column) const { return statement_.column_int(column) != 0; }

private:
    const Statement& statement_;
};

// Binds values one after another from parameter `first` on, as the stored
// record's encoders give them; stops at the first value SQLite refuses.
class Binder {
public:
    Binder(Statement& statement, int first) noexcept : statement_(statement), next_(first) {}
    void bytes(std::string_view value) noexcept {
        bound_ = bound_ && statement_.bind_bytes(next_++, value);
    }
    void optional(const std::optional<std::string>& value) noexcept {
        bound_ = bound_ && statement_.bind_optional(next_++, value);
    }
    void integer(std::int64_t value) noexcept {
        bound_ = bound_ && statement_.bind_int(next_++, value);
    }
    void flag(bool value) noexcept { integer(value ? 1 : 0); }
    // Every value so far was bound.
    [[nodiscard]] bool bound() const noexcept { return bound_; }

private:
    Statement& statement_;
    int next_;
    bool bound_ = true;
};

// Binds ?1 and ?4 to ?17 of kUpdateRecipient and kInsertRecipient.
bool bind_record(Statement& statement, const sync::MergedRecipient& record,
                 const detail::EncodedLists& lists) {
    if (!statement.bind_bytes(1, record.recipient_id)) {
        return false;
    }
    Binder fields(statement, 4);
    detail::encode_recipient_fields(fields, record, lists);
    return fields.bound();
}

}  // namespace

struct SqliteRecipientStore::Impl {
    // Declared first, so it closes after every statement is finalized.
    Connection connection;
    // How long the statements of one operation may run, their lock waits
    // not counted. Constant after construction.
    std::chrono::steady_clock::duration statement_bound{};
    // When the running operation's statements are interrupted.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // How long a lock wait may last. Constant after construction.
    std::chrono::steady_clock::duration lock_bound{};
    // When the lock wait under way began.
    std::chrono::steady_clock::time_point waiting_since;

    // Called by SQLite every thousand steps of a statement: non-zero
    // interrupts it.
    static int past_deadline(void* self) noexcept {
        return std::chrono::steady_clock::now() > static_cast<const Impl*>(self)->deadline ? 1 : 0;
    }
    // Called by SQLite while a lock it needs is held, `attempts` times
    // before in this wait: non-zero waits a little and tries again. The time
    // waited does not count against the statements' bound.
    static int wait_for_lock(void* self, int attempts) noexcept;
    // Starts the clock of an operation.
    void start_operation() noexcept {
        deadline = std::chrono::steady_clock::now() + statement_bound;
    }

    Statement begin_write;
    Statement begin_read;
    Statement commit;
    Statement rollback;
    Statement update_recipient;
    Statement insert_recipient;
    Statement select_version;
    Statement set_version;
    Statement select_recipient;
    Statement upsert_notes;
    Statement select_notes;
    Statement upsert_linked;
    Statement upsert_event;
    Statement select_linked;
    Statement select_events;

    // The batch open on the connection, if one is: operations run inside
    // its transaction.
    detail::BatchState batch;

    [[nodiscard]] StoreResult<void> prepare_all();

    // StoreUnavailable with SQLite's message. Inside a batch, rolls the
    // batch back first, as a failed statement may have ended it already.
    [[nodiscard]] StoreUnavailable fail(std::string_view context) {
        return fail_with(unavailable(sqlite::error_text(connection.get(), context)));
    }
    // `failure`, after rolling back the open batch as fail() does.
    [[nodiscard]] StoreUnavailable fail_with(StoreUnavailable failure);
    // Rolls back the transaction that is open, if one is.
    void roll_back() noexcept;
    [[nodiscard]] StoreUnavailable corrupt(std::string_view context) {
        return fail_with(unavailable(std::string(context) + ": " + std::string(kCorrupt)));
    }

    // Runs one statement that returns no rows.
    [[nodiscard]] StoreResult<void> run(Statement& statement, std::string_view context) {
        Execution execution(statement);
        if (statement.step() != SQLITE_DONE) {
            return std::unexpected(fail(context));
        }
        return {};
    }

    [[nodiscard]] std::int64_t changes() const noexcept {
        return sqlite3_changes64(connection.get());
    }

    enum class Scope : std::uint8_t {
        // Statements that read, then write: BEGIN IMMEDIATE, so the write
        // lock is taken (or waited for) before anything is read.
        Write,
        // Several reads that must see one state.
        Read,
        // One statement, which is a transaction of its own.
        Single,
    };

    // Runs `body` in the open batch, or else as `scope` says. Commits on
    // success, rolls back on failure and when `body` throws.
    template <typename Body>
    auto transaction(Scope scope, std::string_view context, Body body) -> decltype(body());

    [[nodiscard]] StoreResult<std::expected<std::int64_t, VersionConflict>> upsert_recipient(
        const sync::MergedRecipient& record, std::int64_t expected_version);
    [[nodiscard]] StoreResult<std::optional<sync::MergedRecipient>> load_record(
        std::string_view recipient_id);
    [[nodiscard]] StoreResult<std::optional<RecipientBundle>> load_bundle(
        std::string_view recipient_id);
};

StoreResult<void> SqliteRecipientStore::Impl::prepare_all() {
    const std::pair<Statement*, std::string_view> statements[] = {
        {&begin_write, "BEGIN IMMEDIATE"},
        {&begin_read, "BEGIN"},
        {&commit, "COMMIT"},
        {&rollback, "ROLLBACK"},
        {&update_recipient, sqlite::kUpdateRecipient},
        {&insert_recipient, sqlite::kInsertRecipient},
        {&select_version, sqlite::kSelectVersion},
        {&set_version, sqlite::kSetVersion},
        {&select_recipient, sqlite::kSelectRecipient},
        {&upsert_notes, sqlite::kUpsertNotes},
        {&select_notes, sqlite::kSelectNotes},
        {&upsert_linked, sqlite::kUpsertLinked},
        {&upsert_event, sqlite::kUpsertEvent},
        {&select_linked, sqlite::kSelectLinked},
        {&select_events, sqlite::kSelectEvents},
    };
    for (const auto& [statement, sql] : statements) {
        std::optional<Statement> prepared = Statement::prepare(connection.get(), sql);
        if (!prepared.has_value()) {
            return std::unexpected(
                unavailable(sqlite::error_text(connection.get(), "preparing the statements")));
        }
        *statement = std::move(*prepared);
    }
    return {};
}

int SqliteRecipientStore::Impl::wait_for_lock(void* self, int attempts) noexcept {
    using Clock = std::chrono::steady_clock;
    auto& impl = *static_cast<Impl*>(self);
    const Clock::time_point now = Clock::now();
    if (attempts == 0) {
        impl.waiting_since = now;
    }
    const Clock::duration left = impl.waiting_since + impl.lock_bound - now;
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Short pauses first, as most locks are held for a commit's time.
    constexpr std::chrono::milliseconds kPauses[] = {
        std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
        std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
        std::chrono::milliseconds(25), std::chrono::milliseconds(50)};
    const std::size_t step = std::min(static_cast<std::size_t>(attempts), std::size(kPauses) - 1);
    const Clock::duration pause = std::min<Clock::duration>(kPauses[step], left);
    std::this_thread::sleep_for(pause);
    if (impl.deadline != Clock::time_point::max()) {
        impl.deadline += Clock::now() - now;
    }
    return 1;
}

void SqliteRecipientStore::Impl::roll_back() noexcept {
    // A rollback is never cut short, whatever the clock says.
    deadline = std::chrono::steady_clock::time_point::max();
    if (sqlite3_get_autocommit(connection.get()) == 0) {
        Execution execution(rollback);
        static_cast<void>(rollback.step());
    }
}

StoreUnavailable SqliteRecipientStore::Impl::fail_with(StoreUnavailable failure) {
    return batch.fail(std::move(failure), [this] { roll_back(); });
}

template <typename Body>
auto SqliteRecipientStore::Impl::transaction(Scope scope, std::string_view context, Body body)
    -> decltype(body()) {
    start_operation();
    if (batch.open()) {
        if (std::optional<StoreUnavailable> refused = batch.refusal()) {
            return std::unexpected(std::move(*refused));
        }
        return body();
    }
    if (scope == Scope::Single) {
        return body();
    }
    if (StoreResult<void> begun = run(scope == Scope::Write ? begin_write : begin_read, context);
        !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    // Rolls back unless the commit below ran: on a failure, and when `body`
    // throws (the overflow guard, or an allocation failure).
    struct Guard {
        explicit Guard(Impl& owner) : impl(owner) {}
        Impl& impl;
        bool open = true;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (open) {
                impl.roll_back();
            }
        }
    } guard(*this);
    auto result = body();
    if (!result.has_value()) {
        return result;
    }
    if (StoreResult<void> committed = run(commit, context); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    guard.open = false;
    return result;
}

StoreResult<std::expected<std::int64_t, VersionConflict>>
SqliteRecipientStore::Impl::upsert_recipient(const sync::MergedRecipient& record,
                                             std::int64_t expected_version) {
    constexpr std::string_view kContext = "writing a recipient";
    const detail::EncodedLists lists = detail::encode_lists(record);
    using Answer = std::expected<std::int64_t, VersionConflict>;
    using Written = StoreResult<Answer>;
    return transaction(Scope::Write, kContext, [&]() -> Written {
        // The largest version has no successor to set: such a write can
        // only conflict or overflow, which the stored version tells apart.
        if (expected_version != kMaxVersion) {
            Execution execution(update_recipient);
            if (!update_recipient.bind_int(2, expected_version) ||
                !update_recipient.bind_int(3, expected_version + 1) ||
                !bind_record(update_recipient, record, lists) ||
                update_recipient.step() != SQLITE_DONE) {
                return std::unexpected(fail(kContext));
            }
            if (changes() == 1) {
                return expected_version + 1;
            }
        }
        {
            Execution execution(insert_recipient);
            if (!bind_record(insert_recipient, record, lists) ||
                insert_recipient.step() != SQLITE_DONE) {
                return std::unexpected(fail(kContext));
            }
            if (changes() == 1) {
                return 1;
            }
        }
        Execution execution(select_version);
        if (!select_version.bind_bytes(1, record.recipient_id)) {
            return std::unexpected(fail(kContext));
        }
        const int status = select_version.step();
        if (status == SQLITE_DONE) {
            // The insert changed nothing, and yet no row is there.
            return std::unexpected(
                fail_with(unavailable(std::string(kContext) + ": " + std::string(kSwallowed))));
        }
        if (status != SQLITE_ROW) {
            return std::unexpected(fail(kContext));
        }
        const std::int64_t stored = select_version.column_int(0);
        if (stored == expected_version) {
            // The write lock is held, so the update above saw this version:
            // it has no successor, or the write was swallowed.
            if (stored == kMaxVersion) {
                detail::throw_version_overflow();
            }
            return std::unexpected(
                fail_with(unavailable(std::string(kContext) + ": " + std::string(kSwallowed))));
        }
        return Answer(
            std::unexpected(VersionConflict{.expected = expected_version, .actual = stored}));
    });
}

StoreResult<std::optional<sync::MergedRecipient>> SqliteRecipientStore::Impl::load_record(
    std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading a recipient";
    Execution execution(select_recipient);
    if (!select_recipient.bind_bytes(1, recipient_id)) {
        return std::unexpected(fail(kContext));
    }
    const int status = select_recipient.step();
    if (status == SQLITE_DONE) {
        return std::optional<sync::MergedRecipient>();
    }
    if (status != SQLITE_ROW) {
        return std::unexpected(fail(kContext));
    }
    std::optional<sync::MergedRecipient> record = detail::decode_recipient(Row(select_recipient));
    if (!record.has_value()) {
        return std::unexpected(corrupt(kContext));
    }
    return record;
}

StoreResult<std::optional<RecipientBundle>> SqliteRecipientStore::Impl::load_bundle(
    std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading a recipient's linked records and events";
    StoreResult<std::optional<sync::MergedRecipient>> record = load_record(recipient_id);
    if (!record.has_value()) {
        return std::unexpected(std::move(record.error()));
    }
    if (!record->has_value()) {
        return std::optional<RecipientBundle>();
    }
    RecipientBundle bundle{.record = std::move(**record), .linked = {}, .events = {}};
    {
        Execution execution(select_linked);
        if (!select_linked.bind_bytes(1, recipient_id)) {
            return std::unexpected(fail(kContext));
        }
        int status = SQLITE_ROW;
        while ((status = select_linked.step()) == SQLITE_ROW) {
            std::optional<LinkedRecord> linked = detail::decode_linked(Row(select_linked));
            if (!linked.has_value()) {
                return std::unexpected(corrupt(kContext));
            }
            bundle.linked.push_back(std::move(*linked));
        }
        if (status != SQLITE_DONE) {
            return std::unexpected(fail(kContext));
        }
    }
    if (bundle.linked.empty()) {
        return bundle;
    }
    Execution execution(select_events);
    if (!select_events.bind_bytes(1, recipient_id)) {
        return std::unexpected(fail(kContext));
    }
    int status = SQLITE_ROW;
    while ((status = select_events.step()) == SQLITE_ROW) {
        bundle.events.push_back(detail::decode_event(Row(select_events)));
    }
    if (status != SQLITE_DONE) {
        return std::unexpected(fail(kContext));
    }
    return bundle;
}

StoreResult<SqliteRecipientStore> SqliteRecipientStore::open_named(
    const char* name, std::string_view shown, bool in_memory, const SqliteStoreOptions& options) {
    sqlite3* raw = nullptr;
    // One thread at a time uses a connection, so SQLite's own locking of it
    // would only cost.
    const int opened = sqlite3_open_v2(
        name, &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    auto impl = std::make_unique<Impl>();
    impl->connection.reset(raw);
    impl->statement_bound = std::max(options.statement_timeout, std::chrono::milliseconds(1));
    impl->lock_bound = std::max(options.busy_timeout, std::chrono::milliseconds(0));
    if (raw != nullptr) {
        sqlite3_progress_handler(raw, kProgressSteps, &Impl::past_deadline, impl.get());
        sqlite3_busy_handler(raw, &Impl::wait_for_lock, impl.get());
    }
    // Every message of a failed open names the database it was opening.
    const auto refuse = [shown](std::string_view message) {
        return std::unexpected(
            unavailable("opening " + std::string(shown) + ": " + std::string(message)));
    };
    if (opened != SQLITE_OK) {
        return refuse(raw != nullptr ? sqlite3_errmsg(raw) : "out of memory");
    }
    if (OpenStep set = set_up(raw, in_memory, options); !set) {
        return refuse(set.error().message);
    }
    if (StoreResult<void> prepared = impl->prepare_all(); !prepared) {
        return refuse(prepared.error().message);
    }
    return SqliteRecipientStore(std::move(impl));
}

StoreResult<SqliteRecipientStore> SqliteRecipientStore::open(const std::filesystem::path& path,
                                                             SqliteStoreOptions options) {
    const std::string& given = path.native();
    if (given.find('\0') != std::string::npos) {
        return std::unexpected(unavailable("opening the database: the path holds a NUL byte"));
    }
    if (given.empty() || given == ":memory:") {
        // Both would give a private temporary database rather than the file.
        return std::unexpected(
            unavailable("opening the database: \"" + given + "\" is not a file path"));
    }
    // SQLite reads a name that starts with "file:" as a URI, whose query
    // could make the file read-only, shared or another file system's: the
    // same file, named from the working directory, is read as a path.
    const std::string name = given.starts_with("file:") ? "./" + given : given;
    create_owner_file(name, options.file_permissions);
    return open_named(name.c_str(), "the database " + given, false, options);
}

StoreResult<SqliteRecipientStore> SqliteRecipientStore::open_in_memory(SqliteStoreOptions options) {
    return open_named(":memory:", "a database in memory", true, options);
}

SqliteRecipientStore::SqliteRecipientStore(std::unique_ptr<Impl> impl) noexcept
    : impl_(std::move(impl)) {}
SqliteRecipientStore::SqliteRecipientStore(SqliteRecipientStore&& other) noexcept = default;
SqliteRecipientStore& SqliteRecipientStore::operator=(SqliteRecipientStore&& other) noexcept =
    default;

SqliteRecipientStore::~SqliteRecipientStore() {
    if (impl_ != nullptr) {
        abandon_batch();
    }
}

StoreResult<std::expected<std::int64_t, VersionConflict>> SqliteRecipientStore::upsert_recipient(
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the repository's signature
    sync::MergedRecipient record, std::int64_t expected_version) {
    return impl_->upsert_recipient(record, expected_version);
}

StoreResult<void> SqliteRecipientStore::store_conflict_notes(
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the repository's signature
    std::string_view recipient_id, std::vector<sync::ConflictNote> notes) {
    constexpr std::string_view kContext = "storing conflict notes";
    const std::string encoded = detail::encode_notes(notes);
    return impl_->transaction(Impl::Scope::Single, kContext, [&]() -> StoreResult<void> {
        Statement& statement = impl_->upsert_notes;
        Execution execution(statement);
        if (!statement.bind_bytes(1, recipient_id) || !statement.bind_bytes(2, encoded) ||
            statement.step() != SQLITE_DONE) {
            return std::unexpected(impl_->fail(kContext));
        }
        return {};
    });
}

StoreResult<std::optional<std::vector<sync::ConflictNote>>>
SqliteRecipientStore::load_conflict_notes(std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading conflict notes";
    using Loaded = StoreResult<std::optional<std::vector<sync::ConflictNote>>>;
    return impl_->transaction(Impl::Scope::Single, kContext, [&]() -> Loaded {
        Statement& statement = impl_->select_notes;
        Execution execution(statement);
        if (!statement.bind_bytes(1, recipient_id)) {
            return std::unexpected(impl_->fail(kContext));
        }
        const int status = statement.step();
        if (status == SQLITE_DONE) {
            return std::optional<std::vector<sync::ConflictNote>>();
        }
        if (status != SQLITE_ROW) {
            return std::unexpected(impl_->fail(kContext));
        }
        std::optional<std::vector<sync::ConflictNote>> notes =
            detail::decode_notes(statement.column_bytes(0));
        if (!notes.has_value()) {
            return std::unexpected(impl_->corrupt(kContext));
        }
        return notes;
    });
}

StoreResult<void> SqliteRecipientStore::upsert_linked_record(std::string key, LinkedRecord record) {
    constexpr std::string_view kContext = "writing a linked record";
    const std::string labels = detail::encode_texts(record.labels);
    return impl_->transaction(Impl::Scope::Single, kContext, [&]() -> StoreResult<void> {
        Statement& statement = impl_->upsert_linked;
        Execution execution(statement);
        Binder values(statement, 1);
        detail::encode_linked(values, key, record, labels);
        if (!values.bound() || statement.step() != SQLITE_DONE) {
            return std::unexpected(impl_->fail(kContext));
        }
        return {};
    });
}

StoreResult<void> SqliteRecipientStore::upsert_record_event(std::string key, RecordEvent event) {
    constexpr std::string_view kContext = "writing a record event";
    return impl_->transaction(Impl::Scope::Single, kContext, [&]() -> StoreResult<void> {
        Statement& statement = impl_->upsert_event;
        Execution execution(statement);
        Binder values(statement, 1);
        detail::encode_event(values, key, event);
        if (!values.bound() || statement.step() != SQLITE_DONE) {
            return std::unexpected(impl_->fail(kContext));
        }
        return {};
    });
}

StoreResult<std::optional<RecipientBundle>> SqliteRecipientStore::load_recipient_bundle(
    std::string_view recipient_id) {
    return impl_->transaction(Impl::Scope::Read, "reading a recipient",
                              [&] { return impl_->load_bundle(recipient_id); });
}

StoreResult<std::optional<std::int64_t>> SqliteRecipientStore::load_version(
    std::string_view recipient_id) {
    constexpr std::string_view kContext = "reading a recipient's version";
    using Loaded = StoreResult<std::optional<std::int64_t>>;
    return impl_->transaction(Impl::Scope::Single, kContext, [&]() -> Loaded {
        Statement& statement = impl_->select_version;
        Execution execution(statement);
        if (!statement.bind_bytes(1, recipient_id)) {
            return std::unexpected(impl_->fail(kContext));
        }
        const int status = statement.step();
        if (status == SQLITE_DONE) {
            return std::optional<std::int64_t>();
        }
        if (status != SQLITE_ROW) {
            return std::unexpected(impl_->fail(kContext));
        }
        return statement.column_int(0);
    });
}

StoreResult<void> SqliteRecipientStore::begin_batch() {
    assert(!impl_->batch.open());
    impl_->start_operation();
    if (StoreResult<void> begun = impl_->run(impl_->begin_write, "starting a batch"); !begun) {
        return begun;
    }
    impl_->batch.begin();
    return {};
}

StoreResult<void> SqliteRecipientStore::commit_batch() {
    assert(impl_->batch.open());
    impl_->start_operation();
    if (StoreResult<void> ready = impl_->batch.before_commit(); !ready) {
        return ready;
    }
    // fail() rolls back while the batch is still open.
    StoreResult<void> committed = impl_->run(impl_->commit, "committing a batch");
    impl_->batch.end();
    return committed;
}

void SqliteRecipientStore::abandon_batch() noexcept {
    impl_->batch.abandon([this]() noexcept { impl_->roll_back(); });
}

StoreResult<bool> SqliteRecipientStore::TEST_set_stored_version(std::string_view id,
                                                                std::int64_t version) {
    constexpr std::string_view kContext = "setting a stored version";
    return impl_->transaction(Impl::Scope::Single, kContext, [&]() -> StoreResult<bool> {
        Statement& statement = impl_->set_version;
        Execution execution(statement);
        if (!statement.bind_bytes(1, id) || !statement.bind_int(2, version) ||
            statement.step() != SQLITE_DONE) {
            return std::unexpected(impl_->fail(kContext));
        }
        return impl_->changes() == 1;
    });
}

StoreResult<void> SqliteRecipientStore::TEST_erase_everything() {
    assert(!impl_->batch.open());
    impl_->start_operation();
    if (!exec(impl_->connection.get(),
              "BEGIN IMMEDIATE; DELETE FROM recipients; DELETE FROM conflict_notes; "
              "DELETE FROM linked_records; DELETE FROM record_events; COMMIT")) {
        StoreUnavailable failure =
            unavailable(sqlite::error_text(impl_->connection.get(), "erasing everything"));
        exec(impl_->connection.get(), "ROLLBACK");
        return std::unexpected(std::move(failure));
    }
    return {};
}

}  // namespace service::db
