// merge_recipient against a baseline that builds the same result with every
// decision made by hand, the fields moved by the merge's own assembly;
// detect_field_conflict; and the repository's writes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/repository.hpp>
#include <service/sync/conflict_notes.hpp>
#include <service/sync/merge.hpp>

#include "batch.hpp"
#include "benchmarks.hpp"
#include "sync/merged_record.hpp"
#include "testing/merge_inputs.hpp"

namespace bench {
namespace {

using namespace service;

// Repeats the wording of the merge's own conflict note, because run_merge compares the two results
// before it measures either.
constexpr std::string_view kConflictMessage = "field discord_username differs between providers";

using test_inputs::first_merge_input;
using test_inputs::missing_customer_input;
using test_inputs::override_input;

// The floor a merge is measured against: the merged record assembled from the
// input by moves alone (the library's own assembly, which merge_recipient
// ends with), with the few values a merge decides given by hand.
using sync::detail::assemble_merged;

// Builds a new owned string on each call, so the baseline pays for the warning's text inside the
// timed region, as the merge does.
sync::Discrepancy warning() {
    return {.detected = true, .warning = std::string(sync::kDiscrepancyWarning)};
}

// The results merge_recipient must give for the three inputs, built without a
// single decision.
sync::MergeResult first_merge_by_hand(sync::MergeInput input) {
    // Taken out in a statement of its own, so the name has left the input before assemble_merged
    // is handed the rest. The version passed is 0, as this case reads no previous record.
    std::optional<std::string> name = std::move(input.upstream.discord_username);
    return {.recipient = assemble_merged(input, std::move(name), {}, {}, 0), .conflict_notes = {}};
}

sync::MergeResult override_by_hand(sync::MergeInput input) {
    if (!input.previous.has_value()) {
        std::abort();  // the override input always has a previous record
    }
    sync::MergedRecipient& previous = *input.previous;
    sync::UpstreamProfile& upstream = input.upstream;
    // A copy, not a move: the overrides go into the merged record whole further down and must
    // still hold this name.
    std::optional<std::string> name = previous.overrides.discord_username;
    std::vector<sync::ConflictNote> notes;
    // Room for both notes at once, so the list costs one allocation and never regrows.
    notes.reserve(2);
    // The upstream name is copied here because the second note still needs it. The order of the
    // two notes is part of the result that run_merge compares.
    notes.push_back({
        .recipient_id = upstream.recipient_id,
        .field = std::string(sync::kDiscordUsernameField),
        .incoming_value = upstream.discord_username,
        .existing_value = previous.discord_username,
        .message = std::string(kConflictMessage),
    });
    // Last use of the upstream name, so it can be moved; `name` is copied, since assemble_merged
    // takes it afterwards.
    notes.push_back({
        .recipient_id = upstream.recipient_id,
        .field = std::string(sync::kDiscordUsernameField),
        .incoming_value = std::move(upstream.discord_username),
        .existing_value = name,
        .message = std::string(sync::kOverridePreservedMessage),
    });
    const std::int64_t version = previous.version;
    // Moved out before assemble_merged receives the input, so the overrides reach it as a separate
    // argument.
    sync::ManualOverrides overrides = std::move(previous.overrides);
    return {
        .recipient =
            assemble_merged(input, std::move(name), warning(), std::move(overrides), version),
        .conflict_notes = std::move(notes),
    };
}

// Differs from first_merge_by_hand only in carrying the warning, whose text is the one allocation
// the goal for this input permits.
sync::MergeResult missing_fields_by_hand(sync::MergeInput input) {
    std::optional<std::string> name = std::move(input.upstream.discord_username);
    return {.recipient = assemble_merged(input, std::move(name), warning(), {}, 0),
            .conflict_notes = {}};
}

using MakeInput = sync::MergeInput (*)();
using Merge = sync::MergeResult (*)(sync::MergeInput);

// One input with the two ways to merge it. `make` must give an equal input on each call, because
// run_merge builds one for either side of its check and run_consuming many more.
struct MergeCase {
    const char* name;
    MakeInput make;
    Merge by_hand;
};

// The names must match kInputs in goal_reporter.cpp, which finds runs by them: a name changed here
// alone drops that input's goal lines without an error.
constexpr MergeCase kMergeCases[] = {
    {"first_merge", &first_merge_input, &first_merge_by_hand},
    {"override", &override_input, &override_by_hand},
    {"missing_fields", &missing_customer_input, &missing_fields_by_hand},
};

// Both sides of the comparison must build the same result, or the baseline
// measures something else.
void run_merge(benchmark::State& state, const MergeCase& merge_case, Merge merge) {
    // Runs before the timed loop, with a separate input for each side because both consume theirs.
    // On a mismatch the run is marked as failed, GoalReporter leaves it out of its figures, and no
    // ratio is printed for that input.
    if (!(sync::merge_recipient(merge_case.make()) == merge_case.by_hand(merge_case.make()))) {
        state.SkipWithError("the baseline does not build the merge's result");
        return;
    }
    run_consuming(state, merge_case.make, merge);
}

// Views only: the texts must outlive the run, which the string literals given at registration do.
struct ConflictValues {
    std::optional<std::string_view> incoming;
    std::optional<std::string_view> existing;
};

// The call consumes nothing, so a dummy int stands in as the input run_consuming requires. The
// results are still kept and destroyed outside the timed region.
void detect_field_conflict(benchmark::State& state, ConflictValues values) {
    run_consuming(
        state, [] { return 0; },
        [&](int /*unused*/) {
            return sync::detect_field_conflict("octocat", values.incoming, values.existing,
                                               sync::kDiscordUsernameField);
        });
}

// What a repository stores after the override input's merge: a record with a
// warning and two notes.
sync::MergeResult stored_result() {
    return sync::merge_recipient(override_input());
}

// Has its own batch loop instead of run_consuming, because the repository must be replaced along
// with each batch of inputs.
void upsert_insert(benchmark::State& state) {
    const sync::MergedRecipient record = stored_result().recipient;
    db::RecipientRepository repository;
    std::vector<sync::MergedRecipient> inputs;
    inputs.reserve(kBatch);
    // Starting at the end of a batch makes the first iteration fill one.
    std::size_t next = kBatch;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            // A fresh repository per batch keeps memory flat however long
            // the benchmark runs; each batch grows one from empty.
            repository = db::RecipientRepository();
            inputs.clear();
            for (std::size_t i = 0; i < kBatch; ++i) {
                sync::MergedRecipient copy = record;
                // Ids recipient-0 to recipient-127 are distinct within a batch, and the repository
                // starts empty, so each write inserts rather than updates.
                copy.recipient_id = "recipient-" + std::to_string(i);
                inputs.push_back(std::move(copy));
            }
            next = 0;
            state.ResumeTiming();
        }
        const std::uint64_t before = thread_allocations();
        benchmark::DoNotOptimize(repository.upsert_recipient(std::move(inputs[next++]), 0));
        allocations += thread_allocations() - before;
    }
    report_allocations(state, allocations);
}

// Each write passes the version the previous one returned, starting from the untimed first insert.
// The chain runs on across batches, and value() throws if a write is refused.
void upsert_accepted(benchmark::State& state) {
    const sync::MergedRecipient record = stored_result().recipient;
    db::RecipientRepository repository;
    std::int64_t version = repository.upsert_recipient(record, 0).value();
    run_consuming(
        state, [&] { return sync::MergedRecipient(record); },
        [&](sync::MergedRecipient incoming) {
            version = repository.upsert_recipient(std::move(incoming), version).value();
            return version;
        });
}

// The record is stored once up front; the timed writes then pass 0 again instead of the version
// that first write returned.
void upsert_refused(benchmark::State& state) {
    const sync::MergedRecipient record = stored_result().recipient;
    db::RecipientRepository repository;
    static_cast<void>(repository.upsert_recipient(record, 0));
    run_consuming(
        state, [&] { return sync::MergedRecipient(record); },
        [&](sync::MergedRecipient incoming) {
            return repository.upsert_recipient(std::move(incoming), 0).has_value();
        });
}

void store_conflict_notes(benchmark::State& state) {
    const std::vector<sync::ConflictNote> notes = stored_result().conflict_notes;
    db::RecipientRepository repository;
    // Stored once before timing, so the first measured write already replaces a list, like those
    // after it.
    repository.store_conflict_notes("octocat", notes);
    run_consuming(
        state, [&] { return std::vector<sync::ConflictNote>(notes); },
        [&](std::vector<sync::ConflictNote> incoming) {
            repository.store_conflict_notes("octocat", std::move(incoming));
            // run_consuming collects results in a vector, so the operation has to return a value.
            return 0;
        });
}

}  // namespace

void register_merge_benchmarks() {
    // The lambdas run only later, from RunSpecifiedBenchmarks. Capturing merge_case by reference
    // is sound because it refers to an element of the static kMergeCases, not to a loop copy.
    for (const MergeCase& merge_case : kMergeCases) {
        benchmark::RegisterBenchmark((std::string("merge_recipient/") + merge_case.name).c_str(),
                                     [&merge_case](benchmark::State& state) {
                                         run_merge(state, merge_case, &sync::merge_recipient);
                                     });
        // Registered beside its counterpart so both run in one process: merge_recipient/override,
        // for instance, is divided by merge_by_hand/override for the time goal.
        benchmark::RegisterBenchmark((std::string("merge_by_hand/") + merge_case.name).c_str(),
                                     [&merge_case](benchmark::State& state) {
                                         run_merge(state, merge_case, merge_case.by_hand);
                                     });
    }
    benchmark::RegisterBenchmark("detect_field_conflict/equal", &detect_field_conflict,
                                 ConflictValues{"octo", "octo"});
    benchmark::RegisterBenchmark("detect_field_conflict/differing", &detect_field_conflict,
                                 ConflictValues{"upstream", "override"});
    benchmark::RegisterBenchmark("upsert_recipient/insert", &upsert_insert);
    benchmark::RegisterBenchmark("upsert_recipient/accepted_update", &upsert_accepted);
    benchmark::RegisterBenchmark("upsert_recipient/refused", &upsert_refused);
    benchmark::RegisterBenchmark("store_conflict_notes/replace", &store_conflict_notes);
}

}  // namespace bench
