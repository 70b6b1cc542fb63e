#pragma once

// Test-only seams of the recipient stores, kept out of their own headers:
// what a test needs to reach states that ordinary writes cannot reach in
// reasonable time. Not for production code.

#include <cstdint>
#include <string_view>

namespace service::db::test_seams {

// The one door to the stores' seams, which they name as a friend.
struct StoreSeams {
    template <typename Store>
    [[nodiscard]] static auto set_stored_version(Store& store, std::string_view id,
                                                 std::int64_t version) {
        return store.TEST_set_stored_version(id, version);
    }

    template <typename Store>
    [[nodiscard]] static auto erase_everything(Store& store) {
        return store.TEST_erase_everything();
    }
};

// Sets the version of the record stored under `id` in `store`, so tests can
// reach versions that would otherwise take 2^63 writes. The repository
// answers false, changing nothing, when no record is stored under `id`; a
// durable store gives the same answer inside its StoreResult.
template <typename Store>
[[nodiscard]] auto set_stored_version(Store& store, std::string_view id, std::int64_t version) {
    return StoreSeams::set_stored_version(store, id, version);
}

// Empties a SQLite store, leaving it as a new one, far faster than opening
// another. Not inside a batch.
template <typename Store>
[[nodiscard]] auto erase_everything(Store& store) {
    return StoreSeams::erase_everything(store);
}

}  // namespace service::db::test_seams
