#pragma once

// What a durable recipient store answers: the repository's results, or word
// that the store could not answer at all. The durable stores (SQLite,
// PostgreSQL) live in packages of their own; this header names only the
// shape they share, so code written against it runs over either.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/db/repository.hpp"
#include "service/sync/conflict_notes.hpp"
#include "service/sync/records.hpp"

namespace service::db {

// A store that could not answer: an I/O error, a lock still held after the
// store's bounded wait, a lost connection, a schema newer than this program,
// stored bytes that do not decode. `message` says which, for people; its
// wording is not a contract. Distinct from VersionConflict: a conflict is the
// store's answer, this is the absence of one, and the operation may or may
// not have taken effect only where its contract says so.
struct StoreUnavailable {
    std::string message;

    bool operator==(const StoreUnavailable&) const = default;
};

// The store's answer, or StoreUnavailable.
template <typename T>
using StoreResult = std::expected<T, StoreUnavailable>;

// The repository's operations as a store that can fail answers them: each
// result of RecipientRepository wrapped in StoreResult, with the same rules
// for versions, conflicts, replacement and read order. Each store's
// test-only seams are in service/db/test_seams.hpp.
//
// A type models this concept by its member functions alone; nothing is
// virtual, so code templated on it is dispatched at compile time.
template <typename Store>
concept RecipientStore = requires(Store& store, sync::MergedRecipient record, std::int64_t version,
                                  std::string_view id, std::vector<sync::ConflictNote> notes,
                                  std::string key, LinkedRecord linked, RecordEvent event) {
    {
        store.upsert_recipient(std::move(record), version)
    } -> std::same_as<StoreResult<std::expected<std::int64_t, VersionConflict>>>;
    { store.store_conflict_notes(id, std::move(notes)) } -> std::same_as<StoreResult<void>>;
    {
        store.load_conflict_notes(id)
    } -> std::same_as<StoreResult<std::optional<std::vector<sync::ConflictNote>>>>;
    {
        store.upsert_linked_record(std::move(key), std::move(linked))
    } -> std::same_as<StoreResult<void>>;
    {
        store.upsert_record_event(std::move(key), std::move(event))
    } -> std::same_as<StoreResult<void>>;
    {
        store.load_recipient_bundle(id)
    } -> std::same_as<StoreResult<std::optional<RecipientBundle>>>;
};

// A store that groups operations into batches (both durable stores).
template <typename Store>
concept BatchingStore = RecipientStore<Store> && requires(Store& store) {
    { store.begin_batch() } -> std::same_as<StoreResult<void>>;
    { store.commit_batch() } -> std::same_as<StoreResult<void>>;
    { store.abandon_batch() } noexcept;
};

// A batch that ends with its scope: commit() commits it, abandon() rolls it
// back, and one that is neither when it goes is rolled back then. Made by
// start_batch(). It refers to its store, which must outlive it and stay
// where it is while it is open.
//
//   auto batch = db::start_batch(store);
//   if (!batch) return fail(batch.error().message);
//   ... store.upsert_recipient(...) ...        // inside the batch
//   if (auto committed = batch->commit(); !committed) return fail(committed.error().message);
template <BatchingStore Store>
class ScopedBatch {
public:
    ScopedBatch(ScopedBatch&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    ScopedBatch& operator=(ScopedBatch&&) = delete;
    ScopedBatch(const ScopedBatch&) = delete;
    ScopedBatch& operator=(const ScopedBatch&) = delete;
    ~ScopedBatch() { abandon(); }

    // Commits and ends the batch: the store's commit_batch().
    // REQUIRES: open().
    [[nodiscard]] StoreResult<void> commit() {
        return std::exchange(store_, nullptr)->commit_batch();
    }

    // Rolls the batch back and ends it; does nothing once it ended.
    void abandon() noexcept {
        if (store_ != nullptr) {
            std::exchange(store_, nullptr)->abandon_batch();
        }
    }

    // Neither committed nor abandoned yet.
    [[nodiscard]] bool open() const noexcept { return store_ != nullptr; }

private:
    explicit ScopedBatch(Store& store) noexcept : store_(&store) {}
    template <BatchingStore S>
    friend StoreResult<ScopedBatch<S>> start_batch(S& store);

    Store* store_;
};

// Starts a batch on `store` (its begin_batch(), with the same REQUIRES and
// failures) that ends with the returned object's scope.
template <BatchingStore Store>
[[nodiscard]] StoreResult<ScopedBatch<Store>> start_batch(Store& store) {
    if (StoreResult<void> begun = store.begin_batch(); !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    return ScopedBatch<Store>(store);
}

}  // namespace service::db
