// The PostgreSQL store against the same statements run by hand with libpq,
// on the server SERVICE_TEST_POSTGRES names (skipped without it): a
// versioned write, a snapshot of 10 linked records of 10 events each, and
// 100 versioned writes in one transaction. Each side writes a recipient of
// its own in one schema, filled by the store, and talks to the server as the
// store does: a lone write is one statement, and a read sends its
// transaction's statements at once.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <libpq-fe.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <service/api/recipients.hpp>
#include <service/db/postgres_recipient_store.hpp>

#include "db/record_codec.hpp"
#include "postgres_schema.hpp"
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
namespace schema = db::postgres;

// The write done by hand has a recipient of its own. Both sides work in the same schema, so a
// shared recipient would let one side's writes move the version the other side expects.
constexpr const char* kRawWriteId = "written by hand";

// Opened and filled on the first call, then shared by the store's benchmarks and by Raw, which
// needs the tables and rows this leaves behind. The benchmarks call skipped() first, so a run
// without a server does not get here.
db::PostgresRecipientStore& store() {
    static db::PostgresRecipientStore opened = [] {
        auto connected = db::PostgresRecipientStore::open(postgres_connection().value_or(""));
        if (!connected.has_value()) {
            std::fprintf(stderr, "%s\n", connected.error().message.c_str());
            // Ends the whole benchmark program, not only this benchmark, since the function has no
            // store to return.
            std::exit(1);
        }
        fill(*connected);
        // Expected version 0 goes with a recipient that is not stored yet. The row then stands at
        // version 1, which is where raw_version starts.
        static_cast<void>(connected->upsert_recipient(bench_recipient(kRawWriteId), 0));
        // The explicit move is needed: *connected is a part of a local object, which a return
        // statement would otherwise copy.
        return std::move(*connected);
    }();
    return opened;
}

// The store's statements, prepared and run by hand in binary form.
class Raw {
public:
    // PQconnectdb waits until the connection is made or has failed, so the temporary connection
    // text only has to last for this call.
    Raw() : connection_(PQconnectdb(postgres_connection().value_or("").c_str())) {
        // Called for its effect: the server looks up tables when it prepares a statement, so the
        // store must have created and filled them before the loop below.
        static_cast<void>(store());
        for (const schema::StatementText* statement :
             {&schema::kUpdateRecipient, &schema::kSelectRecipient, &schema::kSelectLinked,
              &schema::kSelectEvents}) {
            // The copy into a std::string gives libpq the null-terminated text it expects. The
            // count and types declare the parameters, so update() and bundle() must send values
            // whose binary form fits these types.
            PQclear(PQprepare(connection_, statement->name, std::string(statement->sql).c_str(),
                              statement->count, statement->types.data()));
        }
        PQclear(PQprepare(connection_, "begin_write",
                          "BEGIN ISOLATION LEVEL READ COMMITTED, READ WRITE", 0, nullptr));
        // Repeatable read gives the transaction's selects one common view of the data, so the
        // recipient, its linked records and their events belong together even if another
        // connection writes in between.
        PQclear(PQprepare(connection_, "begin_read",
                          "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", 0, nullptr));
        PQclear(PQprepare(connection_, "commit", "COMMIT", 0, nullptr));
    }
    // The object owns its connection, and a copy would make two destructors finish the same one.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    ~Raw() { PQfinish(connection_); }

    // Runs a prepared statement without parameters, such as "begin_write" or "commit", waits for
    // the server's answer and frees it unread.
    void run(const char* name) {
        PQclear(PQexecPrepared(connection_, name, 0, nullptr, nullptr, nullptr, 1));
    }

    // Writes the record if the stored version is the expected one, and moves it one further:
    // expected 1 sends 1 as the old version and 2 as the new. Returns true only when exactly one
    // row changed. All 17 values go in binary form, at the positions the prepared statement gives
    // them.
    bool update(const sync::MergedRecipient& record, std::int64_t expected) {
        // The encoded lists and the version bytes are named locals because the value array holds
        // only pointers to them, which must stay valid until PQexecPrepared returns.
        const std::string missing = db::detail::encode_texts(record.missing_fields);
        const std::string list_1 = db::detail::encode_texts(record.extra_list_1);
        const std::string list_2 = db::detail::encode_texts(record.extra_list_2);
        std::array<char, 8> old_version = big_endian(expected);
        std::array<char, 8> new_version = big_endian(expected + 1);
        const char detected = record.discrepancy.detected ? 1 : 0;
        // Pointers, so that no text is copied. Their order is the order of parameters 3 to 7.
        const std::optional<std::string>* optionals[] = {
            &record.github_id, &record.shopify_customer_id, &record.shopify_order_id,
            &record.discord_username, &record.discord_user_id};
        // Every value starts as a null pointer, which libpq sends as SQL NULL. A parameter that is
        // not set below is therefore NULL.
        std::array<const char*, 17> values{};
        std::array<int, 17> lengths{};
        std::array<int, 17> formats{};
        // Format 1 means binary, for which libpq takes the length from the lengths array instead
        // of looking for a terminating zero.
        formats.fill(1);
        const auto set = [&](std::size_t index, const char* data, std::size_t length) {
            values[index] = data;
            lengths[index] = static_cast<int>(length);
        };
        // An absent text keeps its null pointer and becomes NULL. A present but empty text has a
        // pointer and length 0, so it is stored as an empty value and the two stay distinct.
        const auto set_optional = [&](std::size_t index, const std::optional<std::string>& text) {
            if (text.has_value()) {
                set(index, text->data(), text->size());
            }
        };
        set(0, record.recipient_id.data(), record.recipient_id.size());
        set(1, old_version.data(), 8);
        set(2, new_version.data(), 8);
        // Index 0 fills parameter 3 and index 4 fills parameter 7, which leaves 8 for the missing
        // fields.
        for (std::size_t i = 0; i < std::size(optionals); ++i) {
            set_optional(3 + i, *optionals[i]);
        }
        set(8, missing.data(), missing.size());
        set(9, &detected, 1);
        set_optional(10, record.discrepancy.warning);
        set_optional(11, record.overrides.discord_username);
        set_optional(12, record.extra_text_1);
        set_optional(13, record.extra_text_2);
        set_optional(14, record.extra_text_3);
        set(15, list_1.data(), list_1.size());
        set(16, list_2.data(), list_2.size());
        PGresult* result = PQexecPrepared(connection_, schema::kUpdateRecipient.name, 17,
                                          values.data(), lengths.data(), formats.data(), 1);
        // PQcmdTuples gives the count of changed rows as text. An update whose condition matches
        // no row still succeeds as a command, so the status alone would not show a version that
        // did not match.
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK &&
                          std::string_view(PQcmdTuples(result)) == "1";
        PQclear(result);
        return done;
    }

    // Reads a recipient with its linked records and events in one exchange with the server, and
    // returns nothing when the recipient is not found. The selects are sent before any answer is
    // seen, so all three run even for an unknown id.
    std::optional<db::RecipientBundle> bundle(const std::string& id) {
        const char* values[] = {id.data()};
        const int lengths[] = {static_cast<int>(id.size())};
        const int formats[] = {1};
        // As the store sends them: all at once, in a read-only transaction.
        PQenterPipelineMode(connection_);
        // In pipeline mode the statements are queued without waiting for answers. Their order here
        // fixes the order of the results below.
        PQsendQueryPrepared(connection_, "begin_read", 0, nullptr, nullptr, nullptr, 1);
        for (const schema::StatementText* statement :
             {&schema::kSelectRecipient, &schema::kSelectLinked, &schema::kSelectEvents}) {
            PQsendQueryPrepared(connection_, statement->name, 1, values, lengths, formats, 1);
        }
        PQsendQueryPrepared(connection_, "commit", 0, nullptr, nullptr, nullptr, 1);
        // Marks the end of the group and flushes what is queued. Without it the server could hold
        // its answers back and the reads below would wait.
        PQpipelineSync(connection_);
        // One result for each statement, in the order sent: 0 is the begin, 1 the recipient, 2 the
        // linked records, 3 the events and 4 the commit.
        std::array<PGresult*, 5> results{};
        for (PGresult*& result : results) {
            result = PQgetResult(connection_);
            // In a pipeline a null result closes each statement's results, and it has to be
            // fetched before the next statement's result can be.
            PQclear(PQgetResult(connection_));
        }
        // The sync point has a result of its own. It must be read too, because pipeline mode can
        // only be left once nothing is pending.
        PQclear(PQgetResult(connection_));
        PQexitPipelineMode(connection_);
        PQclear(results[0]);
        PQclear(results[4]);
        std::optional<db::RecipientBundle> read;
        PGresult* r = results[1];
        if (PQntuples(r) == 1) {
            // The initialisers follow the order in which the struct declares its members, while
            // the numbers are the select's columns. That is why version, far down the list, reads
            // column 1. A change to the select's column list has to be carried over here.
            read.emplace(
                db::RecipientBundle{.record =
                                        sync::MergedRecipient{
                                            .recipient_id = text(r, 0, 0),
                                            .github_id = optional(r, 0, 2),
                                            .shopify_customer_id = optional(r, 0, 3),
                                            .shopify_order_id = optional(r, 0, 4),
                                            .discord_username = optional(r, 0, 5),
                                            .discord_user_id = optional(r, 0, 6),
                                            .missing_fields = decoded(text(r, 0, 7)),
                                            .discrepancy = {.detected = *PQgetvalue(r, 0, 8) != 0,
                                                            .warning = optional(r, 0, 9)},
                                            .overrides = {.discord_username = optional(r, 0, 10)},
                                            .version = integer(r, 0, 1),
                                            .extra_text_1 = optional(r, 0, 11),
                                            .extra_text_2 = optional(r, 0, 12),
                                            .extra_text_3 = optional(r, 0, 13),
                                            .extra_list_1 = decoded(text(r, 0, 14)),
                                            .extra_list_2 = decoded(text(r, 0, 15)),
                                        },
                                    .linked = {},
                                    .events = {}});
        }
        // The texts were copied into the bundle, so the result can be freed before the bundle is
        // used.
        PQclear(r);
        if (read.has_value()) {
            r = results[2];
            for (int row = 0; row < PQntuples(r); ++row) {
                read->linked.push_back(db::LinkedRecord{
                    .id = text(r, row, 0),
                    .recipient_id = text(r, row, 1),
                    .primary_ref = optional(r, row, 2),
                    .secondary_ref = optional(r, row, 3),
                    .labels = decoded(text(r, row, 4)),
                    .stamp = integer(r, row, 5),
                });
            }
            PQclear(r);
            r = results[3];
            for (int row = 0; row < PQntuples(r); ++row) {
                read->events.push_back(db::RecordEvent{
                    .id = text(r, row, 0),
                    .record_id = text(r, row, 1),
                    .text = text(r, row, 2),
                    .first_detail = optional(r, row, 3),
                    .second_detail = optional(r, row, 4),
                    .included = *PQgetvalue(r, row, 5) != 0,
                    .stamp = integer(r, row, 6),
                });
            }
            PQclear(r);
        } else {
            // With no recipient the other two results are not read, but they still have to be
            // freed.
            PQclear(results[2]);
            PQclear(results[3]);
        }
        return read;
    }

private:
    // The form in which PostgreSQL takes a 64-bit integer in binary, whatever the byte order of
    // this machine. The loop fills the array from its last byte: 258 gives 2 in bytes[7], 1 in
    // bytes[6] and 0 in the rest.
    static std::array<char, 8> big_endian(std::int64_t value) {
        std::array<char, 8> bytes{};
        auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 8; i-- > 0;) {
            bytes[i] = static_cast<char>(bits & 0xFFU);
            bits >>= 8U;
        }
        return bytes;
    }
    // The reverse of big_endian(): bytes ending in 1, 2 give 1 * 256 + 2 = 258. It reads eight
    // bytes without checking the length, so the column must be a 64-bit integer and not NULL. The
    // cast to unsigned char keeps a byte above 127 from being sign-extended over the bits already
    // read.
    static std::int64_t integer(const PGresult* r, int row, int column) {
        const char* value = PQgetvalue(r, row, column);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits = (bits << 8U) | static_cast<unsigned char>(value[i]);
        }
        return static_cast<std::int64_t>(bits);
    }
    // Takes the length from the result, so zero bytes inside a value, as an encoded list may hold,
    // do not cut it short.
    static std::string text(const PGresult* r, int row, int column) {
        return {PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column))};
    }
    // NULL has to be asked for separately, because PQgetvalue returns an empty text for it, just
    // as for an empty value.
    static std::optional<std::string> optional(const PGresult* r, int row, int column) {
        if (PQgetisnull(r, row, column) != 0) {
            return std::nullopt;
        }
        return text(r, row, column);
    }

    PGconn* connection_;
};

// Connected on the first call and kept until the program ends, so connecting and preparing happen
// once for all benchmarks done by hand.
Raw& raw() {
    static Raw connected;
    return connected;
}

// The versions the next writes expect. They live outside the benchmark functions because the
// library may call a function several times while it settles on a number of iterations, and the
// rows keep their versions between those calls.
std::int64_t store_version = 1;
std::int64_t raw_version = 1;

// Marks the benchmark as skipped when no server is named. It has to come before store() or raw(),
// which would try to connect.
bool skipped(benchmark::State& state) {
    if (!postgres_connection().has_value()) {
        state.SkipWithError("SERVICE_TEST_POSTGRES is not set: no PostgreSQL server to measure");
        return true;
    }
    return false;
}

void postgres_store_write(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    run_store_writes(state, store(), store_version);
}

// Sends the update without a begin or commit, so the server makes the single statement a
// transaction of its own.
void postgres_raw_write(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    Raw& r = raw();
    for (auto _ : state) {
        const sync::MergedRecipient record = bench_recipient(kRawWriteId);
        const bool done = r.update(record, raw_version);
        if (!done) {
            state.SkipWithError("the write was not accepted");
            return;
        }
        // Counted only after an accepted write, so the number stays equal to the stored version.
        ++raw_version;
    }
}

void postgres_store_batch(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    run_store_batches(state, store(), store_version);
}

void postgres_raw_batch(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    Raw& r = raw();
    for (auto _ : state) {
        r.run("begin_write");
        for (int i = 0; i < kBatchSize; ++i) {
            if (!r.update(bench_recipient(kRawWriteId), raw_version)) {
                state.SkipWithError("the write was not accepted");
                // Ends the transaction before leaving, so the shared connection is not left inside
                // it for the next benchmark.
                r.run("commit");
                return;
            }
            ++raw_version;
        }
        r.run("commit");
    }
    // Counts single writes rather than transactions, so the reported rate can be set beside that
    // of lone writes.
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}

void postgres_store_snapshot(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    run_store_snapshots(state, store());
}

void postgres_raw_snapshot(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    Raw& r = raw();
    for (auto _ : state) {
        // Ends in the same form as the API's snapshot, so the measured work is more than fetching
        // rows.
        auto snapshot = api::detail::snapshot_of(r.bundle(kReadId), kReadId);
        benchmark::DoNotOptimize(snapshot);
    }
}

}  // namespace

// Only registers the functions. The connections are opened when a benchmark first asks for them,
// so this can run without a server.
void register_postgres_store_benchmarks() {
    for (const auto& [name, function] : {std::pair{"postgres_write/store", &postgres_store_write},
                                         {"postgres_write/by_hand", &postgres_raw_write},
                                         {"postgres_batch_of_100/store", &postgres_store_batch},
                                         {"postgres_batch_of_100/by_hand", &postgres_raw_batch},
                                         {"postgres_snapshot/store", &postgres_store_snapshot},
                                         {"postgres_snapshot/by_hand", &postgres_raw_snapshot}}) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace bench
