// What a caller of the stores writes with: the flat write result, the
// mapping to ApiError, the cheap version read, the read-merge-write loop
// and the scoped batch, over every store.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <service/db/store_writes.hpp>

#include "store_subjects.hpp"
#include "testing/recipient_builder.hpp"

namespace service::testing {
namespace {

sync::MergedRecipient recipient(std::string_view id, std::string_view name = "octo") {
    return test_inputs::RecipientBuilder(id).discord_username(name).build();
}

TEST(StoreAnswers, MapToApiErrorsInOneCall) {
    using Answer = db::WriteResult::Answer;
    const db::WriteResult accepted = db::WriteResult::of(db::StoreResult<Answer>(3));
    const db::WriteResult conflict = db::WriteResult::of(db::StoreResult<Answer>(
        Answer(std::unexpected(db::VersionConflict{.expected = 1, .actual = 4}))));
    const db::WriteResult unavailable = db::WriteResult::of(
        db::StoreResult<Answer>(std::unexpected(db::StoreUnavailable{.message = "locked"})));

    EXPECT_EQ(accepted.kind(), db::WriteKind::Accepted);
    EXPECT_EQ(accepted.version(), 3);
    EXPECT_EQ(accepted.api("octocat"), 3);
    EXPECT_EQ(conflict.kind(), db::WriteKind::Conflict);
    EXPECT_EQ(conflict.conflict(), (db::VersionConflict{.expected = 1, .actual = 4}));
    EXPECT_EQ(conflict.api("octocat"),
              std::unexpected(api::ApiError::conflict(
                  "version conflict on recipient octocat: expected 1, stored 4")));
    EXPECT_EQ(unavailable.kind(), db::WriteKind::Unavailable);
    EXPECT_EQ(unavailable.message(), "locked");
    EXPECT_EQ(unavailable.api("octocat"), std::unexpected(api::ApiError::unavailable("locked")));
    // The repository's own answer, which is never unavailable.
    EXPECT_EQ(db::WriteResult::of(Answer(2)).version(), 2);

    // Reads: the value, NotFound as the snapshot says it, or Unavailable.
    using Read = db::StoreResult<std::optional<std::int64_t>>;
    EXPECT_EQ(db::api_answer(Read(7), "octocat"), 7);
    EXPECT_EQ(db::api_answer(Read(std::nullopt), "nobody"),
              std::unexpected(api::ApiError::not_found("recipient nobody not found")));
    EXPECT_EQ(db::api_answer(Read(std::unexpected(db::StoreUnavailable{.message = "gone"})), "x"),
              std::unexpected(api::ApiError::unavailable("gone")));
}

// The version a store read, or a failed check when it could not answer.
std::optional<std::int64_t> version_of(const db::StoreResult<std::optional<std::int64_t>>& read) {
    if (!read.has_value()) {
        ADD_FAILURE() << read.error().message;
        return std::nullopt;
    }
    return *read;
}

template <typename Subject>
class StoreApi : public SubjectTest<Subject> {};

TYPED_TEST_SUITE(StoreApi, AllSubjects, SubjectNames);

TYPED_TEST(StoreApi, ReadsTheStoredVersionAlone) {
    auto store = this->open();
    EXPECT_EQ(version_of(store.load_version("octocat")), std::optional<std::int64_t>());
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 0), 1);
    ASSERT_EQ(store.upsert_recipient(recipient("octocat"), 1), 2);
    EXPECT_EQ(version_of(store.load_version("octocat")), std::optional<std::int64_t>(2));
    EXPECT_EQ(version_of(store.load_version(std::string_view("octocat\0", 8))),
              std::optional<std::int64_t>());
}

TYPED_TEST(StoreApi, WriteMergedReadsAgainAfterAConflict) {
    auto store = this->open();
    int merges = 0;
    // Another writer gets in between the first read and its write.
    const db::WriteResult written =
        db::write_merged(store, "octocat", [&](const std::optional<sync::MergedRecipient>& seen) {
            ++merges;
            if (merges == 1) {
                EXPECT_FALSE(seen.has_value());
                EXPECT_EQ(store.upsert_recipient(recipient("octocat", "other"), 0), 1);
            } else {
                EXPECT_TRUE(seen.has_value() && seen->discord_username == "other");
            }
            return recipient("octocat", "merged");
        });
    ASSERT_EQ(written.kind(), db::WriteKind::Accepted);
    EXPECT_EQ(written.version(), 2);
    EXPECT_EQ(merges, 2);
    const auto stored = store.load_recipient_bundle("octocat");
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    EXPECT_EQ((*stored)->record.discord_username, "merged");
}

TYPED_TEST(StoreApi, WriteMergedGivesUpAfterItsAttempts) {
    auto store = this->open();
    std::int64_t version = 0;
    const db::WriteResult written = db::write_merged(
        store, "octocat",
        [&](const std::optional<sync::MergedRecipient>& /*seen*/) {
            // Every attempt loses its race.
            EXPECT_EQ(store.upsert_recipient(recipient("octocat", "other"), version), version + 1);
            ++version;
            return recipient("octocat", "merged");
        },
        3);
    ASSERT_EQ(written.kind(), db::WriteKind::Conflict);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(written.conflict(), (db::VersionConflict{.expected = 2, .actual = 3}));
}

template <typename Subject>
using StoreScopedBatch = StoreApi<Subject>;
TYPED_TEST_SUITE(StoreScopedBatch, DurableSubjects, SubjectNames);

TYPED_TEST(StoreScopedBatch, RollsBackUnlessCommitted) {
    auto store = this->open();
    {
        auto batch = db::start_batch(store);
        ASSERT_TRUE(batch.has_value()) << batch.error().message;
        ASSERT_EQ(store.upsert_recipient(recipient("dropped"), 0), 1);
    }
    // Rolled back as it went: the store itself no longer sees the write,
    // as it would inside a transaction still open.
    EXPECT_EQ(version_of(store.load_version("dropped")), std::optional<std::int64_t>());
    {
        auto batch = db::start_batch(store);
        ASSERT_TRUE(batch.has_value());
        ASSERT_EQ(store.upsert_recipient(recipient("abandoned"), 0), 1);
        batch->abandon();
        EXPECT_FALSE(batch->open());
    }
    {
        auto batch = db::start_batch(store);
        ASSERT_TRUE(batch.has_value());
        ASSERT_EQ(store.upsert_recipient(recipient("kept"), 0), 1);
        // Moved, it is still one batch, ended once.
        auto moved = std::move(*batch);
        // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from batch says it ended
        EXPECT_FALSE(batch->open());
        EXPECT_TRUE(moved.commit().has_value());
        EXPECT_FALSE(moved.open());
    }
    auto reader = this->open();
    EXPECT_EQ(version_of(reader.load_version("dropped")), std::optional<std::int64_t>());
    EXPECT_EQ(version_of(reader.load_version("abandoned")), std::optional<std::int64_t>());
    EXPECT_EQ(version_of(reader.load_version("kept")), std::optional<std::int64_t>(1));
    // Outside a batch again: a write is its own transaction.
    ASSERT_EQ(store.upsert_recipient(recipient("after"), 0), 1);
    EXPECT_EQ(version_of(reader.load_version("after")), std::optional<std::int64_t>(1));
}

}  // namespace
}  // namespace service::testing
