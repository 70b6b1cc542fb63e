// The read of one recipient, by the repository and through the snapshot API,
// as its own linked records and events grow and as unrelated recipients fill
// the repository; and the writes that give one recipient very many linked
// records.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/records.hpp>

#include "allocation_counter.hpp"
#include "benchmarks.hpp"
#include "testing/recipient_builder.hpp"

namespace bench {
namespace {

using namespace service;

constexpr std::int64_t kLinkedCounts[] = {0, 1, 10, 100};
constexpr std::int64_t kEventCounts[] = {0, 10, 100};
constexpr std::int64_t kOtherCounts[] = {0, 1'000, 100'000};

// Each unrelated recipient has a few linked records with a few events, one
// of them not included, so a read that scanned the tables would pay for them.
constexpr int kOtherLinked = 2;
constexpr int kOtherEvents = 3;

sync::MergedRecipient recipient(std::string id) {
    return test_inputs::RecipientBuilder::known_everywhere(std::move(id)).build();
}

// A recipient with `linked` linked records of `events` included events each.
// Keys differ from ids, as the repository allows.
void add_recipient(db::RecipientRepository& repository, const std::string& id, int linked,
                   int events, bool with_excluded_event) {
    static_cast<void>(repository.upsert_recipient(recipient(id), 0));
    for (int l = 0; l < linked; ++l) {
        const std::string record_id = id + "/" + std::to_string(l);
        repository.upsert_linked_record(
            "key:" + record_id,
            db::LinkedRecord{
                .id = record_id,
                .recipient_id = id,
                .primary_ref = l == 0 ? std::nullopt : std::optional<std::string>("primary"),
                .secondary_ref = std::optional<std::string>("secondary"),
                .labels = {"label"},
                .stamp = l,
            });
        const int total = events + (with_excluded_event ? 1 : 0);
        for (int e = 0; e < total; ++e) {
            const std::string event_id = record_id + "/" + std::to_string(e);
            repository.upsert_record_event("key:" + event_id,
                                           db::RecordEvent{
                                               .id = event_id,
                                               .record_id = record_id,
                                               .text = "event " + std::to_string(e),
                                               .first_detail = "detail",
                                               .second_detail = std::nullopt,
                                               .included = e < events,
                                               .stamp = e,
                                           });
        }
    }
}

std::string target_id(std::int64_t linked, std::int64_t events) {
    return "target-" + std::to_string(linked) + "-" + std::to_string(events);
}

// One repository per number of unrelated recipients, holding every target
// recipient as well, built on first use and kept for the whole run: the
// largest takes seconds to fill.
const db::RecipientRepository& repository_with(std::int64_t others) {
    static std::map<std::int64_t, std::unique_ptr<db::RecipientRepository>> cache;
    std::unique_ptr<db::RecipientRepository>& slot = cache[others];
    if (slot == nullptr) {
        slot = std::make_unique<db::RecipientRepository>();
        const auto add_others = [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t i = from; i < to; ++i) {
                add_recipient(*slot, "other-" + std::to_string(i), kOtherLinked, kOtherEvents,
                              true);
            }
        };
        // Targets in the middle, so they are neither the first entries the
        // tables got nor the last.
        add_others(0, others / 2);
        for (const std::int64_t linked : kLinkedCounts) {
            for (const std::int64_t events : kEventCounts) {
                add_recipient(*slot, target_id(linked, events), static_cast<int>(linked),
                              static_cast<int>(events), false);
            }
        }
        add_others(others / 2, others);
    }
    return *slot;
}

template <class Read>
void run_read(benchmark::State& state, Read read) {
    const std::int64_t linked = state.range(0);
    const std::int64_t events = state.range(1);
    const db::RecipientRepository& repository = repository_with(state.range(2));
    const std::string id = target_id(linked, events);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = thread_allocations();
        auto result = read(repository, id);
        allocations += thread_allocations() - before;
        benchmark::DoNotOptimize(result);
    }
    report_allocations(state, allocations);
    state.counters["events_read"] = static_cast<double>(linked * events);
}

void load_recipient_bundle(benchmark::State& state) {
    run_read(state, [](const db::RecipientRepository& repository, const std::string& id) {
        return repository.load_recipient_bundle(id);
    });
}

void get_recipient_snapshot(benchmark::State& state) {
    run_read(state, [](const db::RecipientRepository& repository, const std::string& id) {
        return api::get_recipient_snapshot(repository, id);
    });
}

void read_arguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"linked", "events", "others"});
    for (const std::int64_t others : kOtherCounts) {
        for (const std::int64_t linked : kLinkedCounts) {
            for (const std::int64_t events : kEventCounts) {
                benchmark->Args({linked, events, others});
            }
        }
    }
    benchmark->Unit(benchmark::kMicrosecond);
}

// Writes that pile records onto one owner: a list behind the indexes that grew
// by a constant, or lost entries by shifting the rest, would make the total
// grow with the square of the count.
constexpr std::int64_t kWriteCounts[] = {80'000, 1'000'000};

std::string numbered(std::string_view prefix, std::int64_t number) {
    char digits[20];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    std::string text(prefix);
    text.append(digits, end);
    return text;
}

// Short texts throughout, so that building the arguments allocates nothing
// and costs little beside the write.
db::LinkedRecord numbered_record(std::int64_t number, std::string_view recipient_id) {
    return {
        .id = numbered("L", number),
        .recipient_id = std::string(recipient_id),
        .primary_ref = std::nullopt,
        .secondary_ref = std::nullopt,
        .labels = {},
        .stamp = number,
    };
}

// Reports what a batch of `records` writes per iteration allocated, per write.
void report_write_allocations(benchmark::State& state, std::uint64_t allocations,
                              std::int64_t records) {
    const auto writes = static_cast<double>(state.iterations()) * static_cast<double>(records);
    state.counters["allocs_per_write"] = static_cast<double>(allocations) / writes;
    state.SetItemsProcessed(state.iterations() * records);
}

// One iteration: `records` linked records, each under a key of its own, join
// one recipient in an empty repository.
void upsert_join_one_recipient(benchmark::State& state) {
    const std::int64_t records = state.range(0);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        std::optional<db::RecipientRepository> repository(std::in_place);
        const std::uint64_t before = thread_allocations();
        for (std::int64_t i = 0; i < records; ++i) {
            repository->upsert_linked_record(numbered("k", i), numbered_record(i, "target"));
        }
        allocations += thread_allocations() - before;
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
    report_write_allocations(state, allocations, records);
}

// One iteration: `records` linked records of one recipient all move to
// another, in the order they joined, so every departure is from the front
// of the first recipient's list.
void upsert_move_between_recipients(benchmark::State& state) {
    const std::int64_t records = state.range(0);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<db::RecipientRepository> repository(std::in_place);
        for (std::int64_t i = 0; i < records; ++i) {
            repository->upsert_linked_record(numbered("k", i), numbered_record(i, "from"));
        }
        state.ResumeTiming();
        const std::uint64_t before = thread_allocations();
        for (std::int64_t i = 0; i < records; ++i) {
            repository->upsert_linked_record(numbered("k", i), numbered_record(i, "to"));
        }
        allocations += thread_allocations() - before;
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
    report_write_allocations(state, allocations, records);
}

// The floor the joining writes are measured against: the same records put
// into a bare hash table by key, with nothing kept in order.
void bare_table_insert(benchmark::State& state) {
    const std::int64_t records = state.range(0);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        std::optional<std::unordered_map<std::string, db::LinkedRecord>> table(std::in_place);
        const std::uint64_t before = thread_allocations();
        for (std::int64_t i = 0; i < records; ++i) {
            table->insert_or_assign(numbered("k", i), numbered_record(i, "target"));
        }
        allocations += thread_allocations() - before;
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    report_write_allocations(state, allocations, records);
}

void write_arguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("records");
    for (const std::int64_t records : kWriteCounts) {
        benchmark->Arg(records);
    }
    benchmark->Unit(benchmark::kMillisecond);
}

}  // namespace

void register_repository_benchmarks() {
    benchmark::RegisterBenchmark("upsert_linked_record/join_one_recipient",
                                 &upsert_join_one_recipient)
        ->Apply(write_arguments);
    benchmark::RegisterBenchmark("upsert_linked_record/move_between_recipients",
                                 &upsert_move_between_recipients)
        ->Apply(write_arguments);
    benchmark::RegisterBenchmark("upsert_linked_record/bare_table_floor", &bare_table_insert)
        ->Apply(write_arguments);
    benchmark::RegisterBenchmark("load_recipient_bundle", &load_recipient_bundle)
        ->Apply(read_arguments);
    benchmark::RegisterBenchmark("get_recipient_snapshot", &get_recipient_snapshot)
        ->Apply(read_arguments);
}

}  // namespace bench
