#pragma once

// What the store benchmarks share: the record they write, the recipient they
// read (10 linked records of 10 events each, among 1,000 others), and the
// places the stores live in for the run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/records.hpp>

namespace bench {

inline constexpr int kLinkedPerRecipient = 10;
inline constexpr int kEventsPerLinked = 10;
inline constexpr int kOtherRecipients = 1'000;
// Writes per batch in the batched benchmarks.
inline constexpr int kBatchSize = 100;

inline constexpr const char* kReadId = "target";
inline constexpr const char* kWriteId = "written";

[[nodiscard]] service::sync::MergedRecipient bench_recipient(std::string id);
[[nodiscard]] service::db::LinkedRecord bench_linked(const std::string& recipient_id, int number);
[[nodiscard]] service::db::RecordEvent bench_event(const std::string& record_id, int number);

// Fills a store with the read recipient, the others and the written one,
// through its own operations.
template <typename Store>
void fill(Store& store) {
    const auto add = [&store](const std::string& id, int linked, int events) {
        static_cast<void>(store.upsert_recipient(bench_recipient(id), 0));
        for (int l = 0; l < linked; ++l) {
            service::db::LinkedRecord record = bench_linked(id, l);
            for (int e = 0; e < events; ++e) {
                static_cast<void>(store.upsert_record_event(record.id + "/" + std::to_string(e),
                                                            bench_event(record.id, e)));
            }
            std::string key = "key:" + record.id;
            static_cast<void>(store.upsert_linked_record(std::move(key), std::move(record)));
        }
    };
    static_cast<void>(store.begin_batch());
    for (int i = 0; i < kOtherRecipients / 2; ++i) {
        add("other-" + std::to_string(i), 2, 3);
    }
    add(kReadId, kLinkedPerRecipient, kEventsPerLinked);
    for (int i = kOtherRecipients / 2; i < kOtherRecipients; ++i) {
        add("other-" + std::to_string(i), 2, 3);
    }
    add(kWriteId, 0, 0);
    static_cast<void>(store.commit_batch());
}

// The store side of each comparison, alike for every store. `version` is the
// one stored under kWriteId, followed from write to write.
template <typename Store>
void run_store_writes(benchmark::State& state, Store& store, std::int64_t& version) {
    for (auto _ : state) {
        auto written = store.upsert_recipient(bench_recipient(kWriteId), version);
        if (!written.has_value() || !written->has_value()) {
            state.SkipWithError("the write was not accepted");
            return;
        }
        version = **written;
    }
}

template <typename Store>
void run_store_batches(benchmark::State& state, Store& store, std::int64_t& version) {
    for (auto _ : state) {
        static_cast<void>(store.begin_batch());
        for (int i = 0; i < kBatchSize; ++i) {
            auto written = store.upsert_recipient(bench_recipient(kWriteId), version);
            if (!written.has_value() || !written->has_value()) {
                state.SkipWithError("the write was not accepted");
                store.abandon_batch();
                return;
            }
            version = **written;
        }
        static_cast<void>(store.commit_batch());
    }
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}

template <typename Store>
void run_store_snapshots(benchmark::State& state, Store& store) {
    for (auto _ : state) {
        auto snapshot = service::api::get_recipient_snapshot(store, kReadId);
        benchmark::DoNotOptimize(snapshot);
    }
}

// A new directory under the temporary directory, removed at exit, for the
// SQLite files of this run.
[[nodiscard]] const std::string& sqlite_directory();

// The connection string of a schema of this run's own on the server that
// SERVICE_TEST_POSTGRES names, dropped at exit; nothing without the
// variable. Each `part` (a fixed name of letters and underscores) is a
// schema of its own.
[[nodiscard]] const std::optional<std::string>& postgres_connection(std::string_view part = "");

}  // namespace bench
