// The library under load from many threads at once, as the runner uses it:
// every thread with its own repository, and many readers sharing one. Run
// under ThreadSanitizer, this shows the library keeps no hidden shared state.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <service/api/recipients.hpp>
#include <service/db/repository.hpp>
#include <service/sync/merge.hpp>

namespace {

using namespace service;

// Derives the other ids from the one given: "r3" gets "gh-r3" and "shop-r3". The shipment keeps
// its default values. An empty previous stands for a recipient that has not been merged before.
sync::MergeInput input_for(const std::string& id, std::string discord_username,
                           std::optional<sync::MergedRecipient> previous) {
    sync::MergeInput input{};
    input.upstream.github_id = "gh-" + id;
    input.upstream.recipient_id = id;
    input.upstream.discord_username = std::move(discord_username);
    input.shopify_customer.recipient_id = id;
    input.shopify_customer.shopify_customer_id = "shop-" + id;
    input.previous = std::move(previous);
    return input;
}

// Each thread creates its repository and recipient inside its own lambda, so the mismatch counter
// is the only object of the test that the threads share.
TEST(Concurrency, EveryThreadWithItsOwnRepository) {
    constexpr int kThreads = 16;
    constexpr std::int64_t kRounds = 200;
    std::atomic<int> mismatches{0};
    {
        // The block ends before the counter is checked, because the jthread destructors join.
        // Without it, the check could run while threads are still working.
        std::vector<std::jthread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            // The index is captured by value, since the loop goes on changing t while the thread
            // runs.
            threads.emplace_back([t, &mismatches] {
                const std::string id = "recipient-" + std::to_string(t);
                db::RecipientRepository repository;
                std::optional<sync::MergedRecipient> previous;
                for (std::int64_t round = 0; round < kRounds; ++round) {
                    sync::MergeResult merged = sync::merge_recipient(
                        input_for(id, "upstream-" + std::to_string(round), previous));
                    if (round == 0) {
                        // From then on, a manual name wins over every upstream one.
                        merged.recipient.overrides.discord_username = "manual-" + id;
                    }
                    // The version carried by the merged record is passed as the expected one, and
                    // the store must answer with the next: round 0 gives 1, round 199 gives 200.
                    const auto version =
                        repository.upsert_recipient(merged.recipient, merged.recipient.version);
                    repository.store_conflict_notes(id, merged.conflict_notes);
                    const auto snapshot = api::get_recipient_snapshot(repository, id);
                    const auto bundle = repository.load_recipient_bundle(id);
                    // Each has_value() check stands before the access it guards. The display name
                    // is compared from round 1 on, since the merge of round 0 ran before the
                    // override was set.
                    const bool as_expected =
                        version.has_value() && *version == round + 1 && snapshot.has_value() &&
                        snapshot->recipient_id == id && bundle.has_value() &&
                        bundle->record.version == round + 1 &&
                        (round == 0 || snapshot->display_name == "manual-" + id);
                    // Later rounds build on this one, so a thread stops at its first mismatch and
                    // adds at most one to the count.
                    if (!as_expected) {
                        ++mismatches;
                        return;
                    }
                    // Feeds the stored record, with its new version and the manual name, into the
                    // next merge.
                    previous = bundle->record;
                }
            });
        }
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// All writes happen on the main thread before any reader starts.
TEST(Concurrency, ManyReadersShareOneRepository) {
    db::RecipientRepository repository;
    for (int r = 0; r < 50; ++r) {
        std::string id = "r";
        id += std::to_string(r);
        // The expected version is 0, as the recipient is not stored yet. Its id doubles as the
        // Discord name, which is what the readers later expect as the display name.
        ASSERT_TRUE(
            repository.upsert_recipient(sync::merge_recipient(input_for(id, id, {})).recipient, 0));
        for (int l = 0; l < 4; ++l) {
            const std::string linked = id + "-l" + std::to_string(l);
            // Results of these writes are not checked here. A missing record or event would show
            // up in the readers' counts, which expect four of each per recipient.
            repository.upsert_linked_record(linked, {.id = linked,
                                                     .recipient_id = id,
                                                     .primary_ref = "ref",
                                                     .secondary_ref = std::nullopt,
                                                     .labels = {},
                                                     .stamp = l});
            repository.upsert_record_event(linked + "-e", {.id = linked + "-e",
                                                           .record_id = linked,
                                                           .text = "event",
                                                           .first_detail = std::nullopt,
                                                           .second_detail = std::nullopt,
                                                           .included = true,
                                                           .stamp = 0});
        }
    }
    // Through the const reference the readers can call only const members of the repository.
    const db::RecipientRepository& shared = repository;
    std::atomic<int> mismatches{0};
    {
        std::vector<std::jthread> readers;
        readers.reserve(16);
        for (int t = 0; t < 16; ++t) {
            readers.emplace_back([t, &shared, &mismatches] {
                for (int round = 0; round < 500; ++round) {
                    std::string id = "r";
                    // Readers start at different recipients and walk through them in turn: reader
                    // 1 starts at r7, reader 15 at r5 (105 % 50). In 500 rounds each reader visits
                    // all 50 recipients ten times.
                    id += std::to_string((t * 7 + round) % 50);
                    const auto snapshot = api::get_recipient_snapshot(shared, id);
                    // The empty snapshot is tested first, so the fields are read only when there
                    // is one. Rounds don't depend on each other here, so a reader counts a
                    // mismatch and goes on.
                    if (!snapshot || snapshot->linked_record_count != 4 ||
                        snapshot->event_count != 4 || snapshot->display_name != id) {
                        ++mismatches;
                    }
                }
            });
        }
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
