// The SQLite store against the same statements run by hand with SQLite's own
// interface: a versioned write, a snapshot of 10 linked records of 10 events
// each, and 100 versioned writes in one transaction. Both sides use a file
// of their own, filled alike, with the store's settings (write-ahead log,
// synchronous FULL).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <service/api/recipients.hpp>
#include <service/db/sqlite_recipient_store.hpp>

#include "db/record_codec.hpp"
#include "sqlite_schema.hpp"
#include "store_benchmarks.hpp"
#include "store_fixtures.hpp"

namespace bench {
namespace {

// A stored list, as the store decodes it (which also refuses what does not
// decode; nothing stored here is refused).
std::vector<std::string> decoded(std::string_view bytes) {
    return service::db::detail::decode_texts(bytes).value_or(std::vector<std::string>{});
}

using namespace service;
namespace schema = db::sqlite;

// Both database files lie in the one benchmark directory and differ only by name.
std::filesystem::path file(const char* name) {
    return std::filesystem::path(sqlite_directory()) / name;
}

// Opens a store on the named file and fills it with the fixtures. Both sides get their file
// through this function, which is what makes their contents alike. A failure to open ends the
// program.
db::SqliteRecipientStore filled_store(const char* name) {
    auto opened = db::SqliteRecipientStore::open(file(name));
    if (!opened.has_value()) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        std::exit(1);
    }
    fill(*opened);
    return std::move(*opened);
}

// Opened and filled on the first call, then shared by the store's write, batch and snapshot
// benchmarks.
db::SqliteRecipientStore& store() {
    static db::SqliteRecipientStore opened = filled_store("store.db");
    return opened;
}

// The store's statements and settings, by hand.
class Raw {
public:
    Raw() {
        {
            // The inner scope destroys the store as soon as the file is filled, so it is gone
            // before the same file is opened by hand below.
            db::SqliteRecipientStore created = filled_store("raw.db");
        }
        // There is no create flag, since the store has just made the file. NOMUTEX leaves out
        // SQLite's locking of the connection, so only one thread may use it at a time.
        sqlite3_open_v2(file("raw.db").c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                        nullptr);
        // Wait up to 5,000 milliseconds for a lock held by another connection before giving up.
        sqlite3_busy_timeout(db_, 5000);
        // The write-ahead log is recorded in the file, but the synchronous setting belongs to a
        // connection and has to be made on this one.
        sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr,
                     nullptr);
        // The first pair fixes the type of the list: the address of a statement member and a
        // string_view, to which the other texts convert. Each round prepares one text into the
        // member it points to.
        for (auto [statement, sql] : {std::pair{&begin_write_, std::string_view("BEGIN IMMEDIATE")},
                                      {&begin_read_, "BEGIN"},
                                      {&commit_, "COMMIT"},
                                      {&update_, schema::kUpdateRecipient},
                                      {&select_recipient_, schema::kSelectRecipient},
                                      {&select_linked_, schema::kSelectLinked},
                                      {&select_events_, schema::kSelectEvents}}) {
            // The length is passed along, so the text needs no terminating zero. PERSISTENT tells
            // SQLite that the statement will be kept and used many times.
            sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, statement, nullptr);
        }
    }
    // The object owns the connection and its statements, and a copy would release them a second
    // time.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    ~Raw() {
        for (sqlite3_stmt* statement : {begin_write_, begin_read_, commit_, update_,
                                        select_recipient_, select_linked_, select_events_}) {
            // Statements go before the connection, because sqlite3_close refuses to close one that
            // still has any. Finalizing a null statement does nothing.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db_);
    }

    // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens here and
    // not at the first update.
    void begin() { run(begin_write_); }
    void commit() { run(commit_); }

    // The versioned write that names the stored version.
    bool update(const sync::MergedRecipient& record, std::int64_t expected) {
        // The encoded lists are locals that live until the function returns, as the bindings below
        // only point to them.
        const std::string missing = db::detail::encode_texts(record.missing_fields);
        const std::string list_1 = db::detail::encode_texts(record.extra_list_1);
        const std::string list_2 = db::detail::encode_texts(record.extra_list_2);
        // Binds NULL for an absent text. An empty one goes through bytes() and stays an empty
        // value.
        const auto optional = [this](int index, const std::optional<std::string>& text) {
            if (text.has_value()) {
                bytes(index, *text);
            } else {
                sqlite3_bind_null(update_, index);
            }
        };
        // SQLite counts parameters from 1, while the columns read in bundle() count from 0.
        bytes(1, record.recipient_id);
        // The expected version, then its successor: with 1 expected, 1 and 2 are bound.
        sqlite3_bind_int64(update_, 2, expected);
        sqlite3_bind_int64(update_, 3, expected + 1);
        optional(4, record.github_id);
        optional(5, record.shopify_customer_id);
        optional(6, record.shopify_order_id);
        optional(7, record.discord_username);
        optional(8, record.discord_user_id);
        bytes(9, missing);
        sqlite3_bind_int64(update_, 10, record.discrepancy.detected ? 1 : 0);
        optional(11, record.discrepancy.warning);
        optional(12, record.overrides.discord_username);
        optional(13, record.extra_text_1);
        optional(14, record.extra_text_2);
        optional(15, record.extra_text_3);
        bytes(16, list_1);
        bytes(17, list_2);
        // An update that matches no row also ends in SQLITE_DONE, so the count of changed rows is
        // what shows that the version matched. It is looked at only after success, because a
        // failed statement would leave an earlier count in place.
        const bool done = sqlite3_step(update_) == SQLITE_DONE && sqlite3_changes64(db_) == 1;
        // Makes the statement ready to run again.
        sqlite3_reset(update_);
        // A reset keeps the bindings, which point into this call's texts. Clearing them leaves no
        // pointer behind once those are gone.
        sqlite3_clear_bindings(update_);
        return done;
    }

    // Reads the recipient, its linked records and their events inside one transaction, so the
    // three selects see the same state of the file. Returns nothing when the recipient is not
    // found.
    std::optional<db::RecipientBundle> bundle(const std::string& id) {
        run(begin_read_);
        std::optional<db::RecipientBundle> read;
        sqlite3_stmt* s = select_recipient_;
        // The id is bound without a copy, so the caller's string must stay unchanged until the
        // selects are done. The binding outlives the reset, but each call binds its own id before
        // it steps.
        sqlite3_bind_blob64(s, 1, id.data(), id.size(), SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW) {
            // The initialisers follow the struct's declaration while the numbers are the select's
            // columns, so version reads column 1 although it comes late in the list.
            read.emplace(db::RecipientBundle{
                .record =
                    sync::MergedRecipient{
                        .recipient_id = text(s, 0),
                        .github_id = optional(s, 2),
                        .shopify_customer_id = optional(s, 3),
                        .shopify_order_id = optional(s, 4),
                        .discord_username = optional(s, 5),
                        .discord_user_id = optional(s, 6),
                        .missing_fields = decoded(text(s, 7)),
                        .discrepancy = {.detected = sqlite3_column_int64(s, 8) != 0,
                                        .warning = optional(s, 9)},
                        .overrides = {.discord_username = optional(s, 10)},
                        .version = sqlite3_column_int64(s, 1),
                        .extra_text_1 = optional(s, 11),
                        .extra_text_2 = optional(s, 12),
                        .extra_text_3 = optional(s, 13),
                        .extra_list_1 = decoded(text(s, 14)),
                        .extra_list_2 = decoded(text(s, 15)),
                    },
                .linked = {},
                .events = {}});
        }
        // Only one step was made, so the select may still be active. The reset ends it, as a
        // select left open would keep its read going past the commit.
        sqlite3_reset(s);
        if (read.has_value()) {
            s = select_linked_;
            sqlite3_bind_blob64(s, 1, id.data(), id.size(), SQLITE_STATIC);
            // Each step moves to the next row and makes the column pointers of the previous one
            // invalid, so text() copies what it reads.
            while (sqlite3_step(s) == SQLITE_ROW) {
                read->linked.push_back(db::LinkedRecord{
                    .id = text(s, 0),
                    .recipient_id = text(s, 1),
                    .primary_ref = optional(s, 2),
                    .secondary_ref = optional(s, 3),
                    .labels = decoded(text(s, 4)),
                    .stamp = sqlite3_column_int64(s, 5),
                });
            }
            sqlite3_reset(s);
            s = select_events_;
            sqlite3_bind_blob64(s, 1, id.data(), id.size(), SQLITE_STATIC);
            while (sqlite3_step(s) == SQLITE_ROW) {
                read->events.push_back(db::RecordEvent{
                    .id = text(s, 0),
                    .record_id = text(s, 1),
                    .text = text(s, 2),
                    .first_detail = optional(s, 3),
                    .second_detail = optional(s, 4),
                    .included = sqlite3_column_int64(s, 5) != 0,
                    .stamp = sqlite3_column_int64(s, 6),
                });
            }
            sqlite3_reset(s);
        }
        // Runs for an unknown id as well, so the transaction begun above is closed on both paths.
        run(commit_);
        return read;
    }

private:
    // For statements without parameters or rows. The reset makes them ready for the next call.
    void run(sqlite3_stmt* statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    // Binds to the update statement without copying, so the text must live until the statement has
    // been stepped. An empty string still has a non-null pointer and is bound as an empty blob,
    // not as NULL.
    void bytes(int index, const std::string& text) {
        sqlite3_bind_blob64(update_, index, text.data(), text.size(), SQLITE_STATIC);
    }
    // The blob is asked for before its size, the order SQLite advises, so that the size belongs to
    // the form just fetched. SQLite returns a null pointer for an empty blob, which becomes an
    // empty string here.
    static std::string text(sqlite3_stmt* s, int column) {
        const void* data = sqlite3_column_blob(s, column);
        const int size = sqlite3_column_bytes(s, column);
        return data == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    // The type is checked first because text() gives an empty string for NULL as well as for an
    // empty value.
    static std::optional<std::string> optional(sqlite3_stmt* s, int column) {
        if (sqlite3_column_type(s, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return text(s, column);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_write_ = nullptr;
    sqlite3_stmt* begin_read_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* select_recipient_ = nullptr;
    sqlite3_stmt* select_linked_ = nullptr;
    sqlite3_stmt* select_events_ = nullptr;
};

// Set up on the first call and kept until the program ends, so filling the file and preparing the
// statements happen once.
Raw& raw() {
    static Raw opened;
    return opened;
}

// The version stored under kWriteId in each file, followed from write to
// write.
std::int64_t store_version = 1;
std::int64_t raw_version = 1;

void sqlite_store_write(benchmark::State& state) {
    // The batches pass the same counter, since both benchmarks write to the same recipient in the
    // same file.
    run_store_writes(state, store(), store_version);
}

// One update in a transaction of its own, so each iteration includes the cost of a commit with
// synchronous FULL.
void sqlite_raw_write(benchmark::State& state) {
    Raw& r = raw();
    for (auto _ : state) {
        const sync::MergedRecipient record = bench_recipient(kWriteId);
        r.begin();
        const bool done = r.update(record, raw_version);
        // Comes before the check, so a refused write does not leave the transaction open.
        r.commit();
        if (!done) {
            state.SkipWithError("the write was not accepted");
            return;
        }
        // Moves on only after an accepted write, to stay equal to the version in the file.
        ++raw_version;
    }
}

void sqlite_store_batch(benchmark::State& state) {
    run_store_batches(state, store(), store_version);
}

// The same update as in the lone write, but with one commit for kBatchSize of them, which spreads
// the cost of the commit.
void sqlite_raw_batch(benchmark::State& state) {
    Raw& r = raw();
    for (auto _ : state) {
        r.begin();
        for (int i = 0; i < kBatchSize; ++i) {
            if (!r.update(bench_recipient(kWriteId), raw_version)) {
                state.SkipWithError("the write was not accepted");
                // Closes the transaction and keeps the updates before the refused one, which
                // raw_version has already counted.
                r.commit();
                return;
            }
            ++raw_version;
        }
        r.commit();
    }
    // Reports single writes per second rather than transactions per second.
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}

void sqlite_store_snapshot(benchmark::State& state) {
    run_store_snapshots(state, store());
}

void sqlite_raw_snapshot(benchmark::State& state) {
    Raw& r = raw();
    for (auto _ : state) {
        auto snapshot = api::detail::snapshot_of(r.bundle(kReadId), kReadId);
        // Keeps the compiler from dropping the snapshot, which nothing else uses.
        benchmark::DoNotOptimize(snapshot);
    }
}

}  // namespace

// Only registers the functions: the files are made when a benchmark first calls store() or raw().
// Each pair of names differs only in its ending, so the two sides can be read next to each other.
void register_sqlite_store_benchmarks() {
    for (const auto& [name, function] : {std::pair{"sqlite_write/store", &sqlite_store_write},
                                         {"sqlite_write/by_hand", &sqlite_raw_write},
                                         {"sqlite_batch_of_100/store", &sqlite_store_batch},
                                         {"sqlite_batch_of_100/by_hand", &sqlite_raw_batch},
                                         {"sqlite_snapshot/store", &sqlite_store_snapshot},
                                         {"sqlite_snapshot/by_hand", &sqlite_raw_snapshot}}) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace bench
