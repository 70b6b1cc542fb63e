/*
 * Forwards store calls to one repository held by value and wraps what it returns in the store's
 * result type. All state lives in that repository, so two adapters share nothing unless one is
 * copied from the other.
 */
#pragma once

// Test-only: the in-memory repository answering as a store, so that a suite
// written over stores runs over the repository too, with no database.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/db/test_seams.hpp>

namespace service::test_inputs {

// The in-memory repository answering as a store: its own results, never
// unavailable. Test-only: code that holds a repository calls it directly.
class RepositoryAsStore {
public:
    [[nodiscard]] db::StoreResult<std::expected<std::int64_t, db::VersionConflict>>
    upsert_recipient(sync::MergedRecipient record, std::int64_t expected_version) {
        // The repository's answer becomes the value of the outer result, so a version conflict
        // stays in the inner one.
        return repository_.upsert_recipient(std::move(record), expected_version);
    }
    [[nodiscard]] db::StoreResult<void> store_conflict_notes(
        std::string_view recipient_id, std::vector<sync::ConflictNote> notes) {
        repository_.store_conflict_notes(recipient_id, std::move(notes));
        // No value comes back to pass on; the empty result means success.
        return {};
    }
    [[nodiscard]] db::StoreResult<std::optional<std::vector<sync::ConflictNote>>>
    load_conflict_notes(std::string_view recipient_id) {
        return repository_.load_conflict_notes(recipient_id);
    }
    [[nodiscard]] db::StoreResult<void> upsert_linked_record(std::string key,
                                                             db::LinkedRecord record) {
        repository_.upsert_linked_record(std::move(key), std::move(record));
        return {};
    }
    [[nodiscard]] db::StoreResult<void> upsert_record_event(std::string key,
                                                            db::RecordEvent event) {
        repository_.upsert_record_event(std::move(key), std::move(event));
        return {};
    }
    [[nodiscard]] db::StoreResult<std::optional<db::RecipientBundle>> load_recipient_bundle(
        std::string_view recipient_id) {
        return repository_.load_recipient_bundle(recipient_id);
    }
    [[nodiscard]] db::StoreResult<bool> TEST_set_stored_version(std::string_view id,
                                                                std::int64_t version) {
        return db::test_seams::set_stored_version(repository_, id, version);
    }
    [[nodiscard]] db::StoreResult<std::optional<std::int64_t>> load_version(
        std::string_view recipient_id) const {
        // Loads the whole bundle just to read one number from its record.
        const std::optional<db::RecipientBundle> bundle =
            repository_.load_recipient_bundle(recipient_id);
        if (!bundle.has_value()) {
            // An unknown recipient is a successful answer holding no version, which keeps it apart
            // from a stored version 0.
            return std::nullopt;
        }
        return bundle->record.version;
    }

    // The reference lives only as long as this adapter. The snapshot suite also tests for this
    // method to choose the repository's own overload, so removing it changes which code that suite
    // runs.
    [[nodiscard]] const db::RecipientRepository& repository() const { return repository_; }

private:
    db::RecipientRepository repository_;
};

// Makes a mismatch with the store concept fail here, not deep inside a suite's templates.
static_assert(db::RecipientStore<RepositoryAsStore>);

// A fresh repository for each test, which always runs.
struct MemorySubject {
    using Store = RepositoryAsStore;
    [[nodiscard]] static std::optional<std::string> skip_reason() { return std::nullopt; }
    // Each call starts from an empty repository, so a test must keep the store it opened to see
    // its own writes.
    [[nodiscard]] db::StoreResult<Store> open() { return Store(); }
};

}  // namespace service::test_inputs
