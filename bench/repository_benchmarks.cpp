// The read of one recipient, by the repository and through the snapshot API,
// as its own linked records and events grow and as unrelated recipients fill
// the repository.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "allocation_counter.hpp"
#include "benchmarks.hpp"
#include "service/api/recipients.hpp"
#include "service/db/repository.hpp"
#include "service/sync/records.hpp"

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
    return {
        .recipient_id = std::move(id),
        .github_id = "gh-1",
        .shopify_customer_id = "shop-1",
        .shopify_order_id = "o1",
        .discord_username = "octo",
        .discord_user_id = "1",
        .missing_fields = {},
        .discrepancy = {},
        .overrides = {},
        .version = 0,
        .extra_text_1 = std::nullopt,
        .extra_text_2 = std::nullopt,
        .extra_text_3 = std::nullopt,
        .extra_list_1 = {},
        .extra_list_2 = {},
    };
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

}  // namespace

void register_repository_benchmarks() {
    benchmark::RegisterBenchmark("load_recipient_bundle", &load_recipient_bundle)
        ->Apply(read_arguments);
    benchmark::RegisterBenchmark("get_recipient_snapshot", &get_recipient_snapshot)
        ->Apply(read_arguments);
}

}  // namespace bench
