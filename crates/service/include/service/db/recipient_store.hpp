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

#include <service/db/repository.hpp>
#include <service/sync/conflict_notes.hpp>
#include <service/sync/records.hpp>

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
// for versions, conflicts, replacement and read order (see
// RecipientRepository for every one; they hold unchanged). Each store's
// test-only seams are in service/db/test_seams.hpp.
//
// - upsert_recipient: the inner result is the repository's, the new version
//   or VersionConflict with the stored record untouched. Throws
//   std::overflow_error, changing nothing, when the stored version is
//   already the largest std::int64_t. A write the database swallowed (it
//   changed no row although the stored version allowed it) is
//   StoreUnavailable.
// - store_conflict_notes replaces the list; load_conflict_notes reads it.
// - upsert_linked_record and upsert_record_event keep the repository's
//   joining order.
// - load_recipient_bundle reads from one state of the store.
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
//
// - begin_batch() starts one: every operation until commit_batch() runs in
//   one transaction, and other connections see all of its writes at once
//   or none. Versions returned inside it are acknowledged only when
//   commit_batch() succeeds. A refused versioned write inside the batch
//   changes nothing and the batch goes on; a StoreUnavailable inside it
//   rolls the whole batch back, and every later operation and
//   commit_batch() answer StoreUnavailable until the batch is ended.
//   start_batch(store) below starts one that ends with its scope.
//   REQUIRES: no batch is open.
// - commit_batch() commits the open batch and ends it. StoreUnavailable
//   when the commit failed or the batch was already rolled back; it is then
//   ended all the same, with nothing of it kept.
//   REQUIRES: a batch is open.
// - abandon_batch() rolls the open batch back and ends it. Does nothing
//   without one.
template <typename Store>
concept BatchingStore = RecipientStore<Store> && requires(Store& store) {
    { store.begin_batch() } -> std::same_as<StoreResult<void>>;
    { store.commit_batch() } -> std::same_as<StoreResult<void>>;
    { store.abandon_batch() } noexcept;
};

// A store that keeps its records in a database (SqliteRecipientStore,
// PostgresRecipientStore), what both promise beyond batches:
//
// - StoreUnavailable says the database could not answer, with the
//   database's or its client library's message and what the store was
//   doing.
// - Keys and texts are kept as bytes: NUL bytes, invalid UTF-8 and empty
//   texts read back exactly, and an empty text stays distinct from an
//   absent one. Reads return independent copies.
// - A write either happened whole or not at all, and a read sees one state
//   of the database.
// - load_version(id) answers the version of the record stored for `id`, or
//   nothing when none is: one index lookup, for a caller that needs no more
//   of it.
// - A store is moved, never copied, and destroying one rolls back a batch
//   still open, then closes its connection.
// - A store object belongs to one thread at a time (it owns one
//   connection); any number of store objects may use the same database
//   together.
template <typename Store>
concept DurableStore = BatchingStore<Store> && std::movable<Store> && !std::copyable<Store> &&
                       requires(Store& store, std::string_view id) {
                           {
                               store.load_version(id)
                           } -> std::same_as<StoreResult<std::optional<std::int64_t>>>;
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
