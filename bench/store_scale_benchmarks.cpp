// How the durable stores scale: recipients inserted in batches of 1,000,
// and the snapshot of one recipient of 10 linked records of 10 events each
// when 1,000 recipients are stored and when all of them are. The number is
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/api/recipients.hpp"
#include "service/db/postgres_recipient_store.hpp"
#include "service/db/sqlite_recipient_store.hpp"
#include "store_benchmarks.hpp"
#include "store_fixtures.hpp"

namespace bench {
namespace {

using namespace service;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSmall = 1'000;
constexpr std::int64_t kInsertBatch = 1'000;
constexpr int kSnapshotRounds = 7;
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

// Microseconds per snapshot of the read recipient: the median of a few
// rounds' means.
template <typename Store>
double snapshot_microseconds(Store& store) {
    std::array<double, kSnapshotRounds> rounds{};
    for (double& round : rounds) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kSnapshotsPerRound; ++i) {
            auto snapshot = api::get_recipient_snapshot(store, kReadId);
            benchmark::DoNotOptimize(snapshot);
        }
        round = std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                kSnapshotsPerRound;
    }
    std::ranges::nth_element(rounds, rounds.begin() + kSnapshotRounds / 2);
    return rounds[kSnapshotRounds / 2];
}

template <typename Store>
void run_scale(benchmark::State& state, Store& store) {
    const std::int64_t wanted = recipients_wanted();
    for (auto _ : state) {
        // The read recipient, then the others up to 1,000.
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
        if (!insert(store, 1, kSmall)) {
            state.SkipWithError("the store refused an insert");
            return;
        }
        const double small = snapshot_microseconds(store);
        const Clock::time_point start = Clock::now();
        if (!insert(store, kSmall, wanted)) {
            state.SkipWithError("the store refused an insert");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double large = snapshot_microseconds(store);
        state.counters["recipients"] = static_cast<double>(wanted);
        state.counters["inserts_per_s"] = static_cast<double>(wanted - kSmall) / seconds;
        state.counters["snapshot_us_1k"] = small;
        state.counters["snapshot_us_all"] = large;
        state.counters["all_over_1k"] = large / small;
    }
}

void sqlite_scale(benchmark::State& state) {
    auto store =
        db::SqliteRecipientStore::open(std::filesystem::path(sqlite_directory()) / "scale.db");
    if (!store.has_value()) {
        state.SkipWithError(store.error().message.c_str());
        return;
    }
    run_scale(state, *store);
}

void postgres_scale(benchmark::State& state) {
    const std::optional<std::string>& connection = postgres_scale_connection();
    if (!connection.has_value()) {
        state.SkipWithError("SERVICE_TEST_POSTGRES is not set");
        return;
    }
    auto store = db::PostgresRecipientStore::open(*connection);
    if (!store.has_value()) {
        state.SkipWithError(store.error().message.c_str());
        return;
    }
    run_scale(state, *store);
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
