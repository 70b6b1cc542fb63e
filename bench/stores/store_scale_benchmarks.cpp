// How the durable stores scale: recipients inserted in batches of 1,000,
// and the snapshot of one recipient of 10 linked records of 10 events each
// in a store of 1,000 recipients and in one of all of them, side by side in
// alternating rounds, as the machine's speed drifts. The number is
// SERVICE_BENCH_RECIPIENTS (1,000,000 for the README's figures), 2,000 when
// it is not set, so that a quick run of every benchmark stays quick. Each
// store runs once (one iteration) and reports its figures as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <service/api/recipients.hpp>
#include <service/db/postgres_recipient_store.hpp>
#include <service/db/sqlite_recipient_store.hpp>

#include "store_benchmarks.hpp"
#include "store_fixtures.hpp"

namespace bench {
namespace {

using namespace service;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSmall = 1'000;
constexpr std::int64_t kInsertBatch = 1'000;
constexpr std::size_t kSnapshotRounds = 7;
constexpr int kSnapshotsPerRound = 300;

std::int64_t recipients_wanted() {
    const char* value = std::getenv("SERVICE_BENCH_RECIPIENTS");
    const std::int64_t wanted = value != nullptr ? std::atoll(value) : 2'000;
    return std::max(wanted, kSmall);
}

// Recipients "r-<from>" .. "r-<to - 1>", in batches; false when the store
// refused.
template <typename Store>
bool insert(Store& store, std::int64_t from, std::int64_t to) {
    std::string id;
    for (std::int64_t next = from; next < to;) {
        auto batch = db::start_batch(store);
        if (!batch.has_value()) {
            return false;
        }
        for (const std::int64_t end = std::min(to, next + kInsertBatch); next < end; ++next) {
            id = "r-" + std::to_string(next);
            const auto written = store.upsert_recipient(bench_recipient(id), 0);
            if (!written.has_value() || !written->has_value()) {
                return false;
            }
        }
        if (!batch->commit().has_value()) {
            return false;
        }
    }
    return true;
}

// Microseconds per snapshot of the read recipient in one round.
template <typename Store>
double snapshot_round(Store& store) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSnapshotsPerRound; ++i) {
        auto snapshot = api::get_recipient_snapshot(store, kReadId);
        benchmark::DoNotOptimize(snapshot);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
           kSnapshotsPerRound;
}

double median(std::array<double, kSnapshotRounds> rounds) {
    std::ranges::nth_element(rounds, rounds.begin() + kSnapshotRounds / 2);
    return rounds[kSnapshotRounds / 2];
}

// The read recipient, then others up to `count`.
template <typename Store>
bool fill_to(Store& store, std::int64_t count) {
    static_cast<void>(store.upsert_recipient(bench_recipient(kReadId), 0));
    for (int l = 0; l < kLinkedPerRecipient; ++l) {
        db::LinkedRecord record = bench_linked(kReadId, l);
        for (int e = 0; e < kEventsPerLinked; ++e) {
            static_cast<void>(store.upsert_record_event(record.id + "/" + std::to_string(e),
                                                        bench_event(record.id, e)));
        }
        std::string key = "key:" + record.id;
        static_cast<void>(store.upsert_linked_record(std::move(key), std::move(record)));
    }
    return insert(store, 1, count);
}

// Fills `small` to 1,000 recipients and `large` to all of them, timing the
// inserts, then snapshots both in alternating rounds, so that a machine
// whose speed drifts slows both alike.
template <typename Store, typename Settle>
void run_scale(benchmark::State& state, Store& small, Store& large, Settle settle) {
    const std::int64_t wanted = recipients_wanted();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!fill_to(large, wanted)) {
            state.SkipWithError("the store refused an insert");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!fill_to(small, kSmall)) {
            state.SkipWithError("the store refused an insert");
            return;
        }
        settle();
        std::array<double, kSnapshotRounds> small_rounds{};
        std::array<double, kSnapshotRounds> large_rounds{};
        for (std::size_t round = 0; round < kSnapshotRounds; ++round) {
            small_rounds[round] = snapshot_round(small);
            large_rounds[round] = snapshot_round(large);
        }
        state.counters["recipients"] = static_cast<double>(wanted);
        state.counters["inserts_per_s"] = static_cast<double>(wanted) / seconds;
        state.counters["snapshot_us_1k"] = median(small_rounds);
        state.counters["snapshot_us_all"] = median(large_rounds);
        state.counters["all_over_1k"] = median(large_rounds) / median(small_rounds);
    }
}

// Opens the two stores of a run, "small" and "large", with `open`; `settle`
// brings the databases to the state they stay in once the bulk load is
// over.
template <typename Open, typename Settle>
void run_opened(benchmark::State& state, Open open, Settle settle) {
    auto small = open("small");
    auto large = open("large");
    if (!small.has_value() || !large.has_value()) {
        state.SkipWithError((!small.has_value() ? small : large).error().message.c_str());
        return;
    }
    run_scale(state, *small, *large, settle);
}

void sqlite_scale(benchmark::State& state) {
    run_opened(
        state,
        [](const std::string& part) {
            return db::SqliteRecipientStore::open(std::filesystem::path(sqlite_directory()) /
                                                  ("scale_" + part + ".db"));
        },
        [] {});
}

void postgres_scale(benchmark::State& state) {
    if (!postgres_connection().has_value()) {
        state.SkipWithError("SERVICE_TEST_POSTGRES is not set");
        return;
    }
    run_opened(
        state,
        [](const std::string& part) {
            return db::PostgresRecipientStore::open(*postgres_connection("_scale_" + part));
        },
        [] {
            // Right after a bulk load the server is still busy with it for a
            // minute or more (vacuuming the new rows, writing them out at a
            // checkpoint), and snapshots of the large store take about
            // twice as long meanwhile. Done here at once, as the server
            // would do it by itself.
            for (const char* part : {"_scale_small", "_scale_large"}) {
                PGconn* connection = PQconnectdb(postgres_connection(part)->c_str());
                for (const char* sql : {"VACUUM (ANALYZE)", "CHECKPOINT"}) {
                    PQclear(PQexec(connection, sql));
                }
                PQfinish(connection);
            }
        });
}

}  // namespace

void register_store_scale_benchmarks() {
    for (const auto& [name, function] :
         {std::pair{"sqlite_scale", &sqlite_scale}, {"postgres_scale", &postgres_scale}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
}

}  // namespace bench
