// Batches of the durable stores: one transaction for many operations, seen
// by other connections whole or not at all, rolled back whole on a failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store_subjects.hpp"
#include "testing/recipient_builder.hpp"
#include "testing/store_answer.hpp"

namespace service::testing {
namespace {

sync::MergedRecipient recipient(std::string_view id, std::string_view name = "octo") {
    return test_inputs::RecipientBuilder(id)
        .github_id("gh-1")
        .shopify_order_id("")
        .discord_username(name)
        .discord_user_id("1")
        .missing_fields({"stale", ""})
        .build();
}

using test_inputs::answer;

template <typename Subject>
class StoreBatch : public SubjectTest<Subject> {};

TYPED_TEST_SUITE(StoreBatch, DurableSubjects, SubjectNames);

TYPED_TEST(StoreBatch, IsSeenWholeOnlyOnceCommitted) {
    auto store = this->open();
    auto reader = this->open();
    answer(store.begin_batch());
    EXPECT_EQ(answer(store.upsert_recipient(recipient("a"), 0)), 1);
    EXPECT_EQ(answer(store.upsert_recipient(recipient("a", "second"), 1)), 2);
    // A refusal inside the batch changes nothing, and the batch goes on.
    const auto refused = answer(store.upsert_recipient(recipient("a"), 7));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (db::VersionConflict{.expected = 7, .actual = 2}));
    answer(store.store_conflict_notes("a", {}));
    // The batch reads its own writes; others do not see them yet.
    EXPECT_EQ(answer(store.load_recipient_bundle("a"))->record.version, 2);
    EXPECT_EQ(answer(reader.load_recipient_bundle("a")), std::nullopt);

    answer(store.commit_batch());
    EXPECT_EQ(answer(reader.load_recipient_bundle("a"))->record.discord_username, "second");
    EXPECT_EQ(answer(reader.load_conflict_notes("a")), std::vector<sync::ConflictNote>{});
}

TYPED_TEST(StoreBatch, AbandonedOrUnfinishedLeavesNothing) {
    {
        auto store = this->open();
        answer(store.begin_batch());
        EXPECT_EQ(answer(store.upsert_recipient(recipient("abandoned"), 0)), 1);
        store.abandon_batch();
        EXPECT_EQ(answer(store.load_recipient_bundle("abandoned")), std::nullopt);
        // Outside a batch again, writes are their own transactions.
        EXPECT_EQ(answer(store.upsert_recipient(recipient("kept"), 0)), 1);

        answer(store.begin_batch());
        EXPECT_EQ(answer(store.upsert_recipient(recipient("unfinished"), 0)), 1);
    }
    auto store = this->open();
    EXPECT_EQ(answer(store.load_recipient_bundle("unfinished")), std::nullopt);
    EXPECT_EQ(answer(store.load_recipient_bundle("kept"))->record.version, 1);
}

TYPED_TEST(StoreBatch, AFailureInsideRollsTheWholeBatchBack) {
    auto store = this->open();
    EXPECT_EQ(answer(store.upsert_recipient(recipient("damaged"), 0)), 1);
    ASSERT_EQ(this->subject_.execute(TypeParam::kDamageLists), std::nullopt);

    answer(store.begin_batch());
    EXPECT_EQ(answer(store.upsert_recipient(recipient("written"), 0)), 1);
    const auto damaged = store.load_recipient_bundle("damaged");
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().message, "reading a recipient: stored data does not decode");

    const std::string rolled_back =
        "the batch was rolled back after an earlier failure: reading a recipient: stored data "
        "does not decode";
    const auto later = store.upsert_recipient(recipient("later"), 0);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message, rolled_back);
    const auto committed = store.commit_batch();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().message, rolled_back);

    // Ended: nothing of it was kept, and the store answers again.
    EXPECT_EQ(answer(store.load_recipient_bundle("written")), std::nullopt);
    EXPECT_EQ(answer(store.upsert_recipient(recipient("after"), 0)), 1);
}

}  // namespace
}  // namespace service::testing
