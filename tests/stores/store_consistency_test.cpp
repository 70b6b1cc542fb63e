// What the durable stores answer when the database does not do what the
// store asked of it, and what a read sees while another session writes: a
// write the database swallows is unavailable, never a version, a conflict
// or a loop; a bundle read inside a batch is of one state.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "store_subjects.hpp"
#include "testing/recipient_builder.hpp"

namespace service::testing {
namespace {

sync::MergedRecipient recipient(std::string_view id, std::int64_t stamp = 0) {
    return test_inputs::RecipientBuilder(id)
        .discord_username("octo")
        .extra_text_1(std::to_string(stamp))
        .build();
}

template <typename Subject>
class StoreConsistency : public SubjectTest<Subject> {};

TYPED_TEST_SUITE(StoreConsistency, DurableSubjects, SubjectNames);

TYPED_TEST(StoreConsistency, AWriteTheDatabaseSwallowsIsUnavailable) {
    auto store = this->open();
    ASSERT_EQ(store.upsert_recipient(recipient("stored"), 0), 1);
    ASSERT_EQ(this->subject_.execute(TypeParam::kSwallowWrites), std::nullopt);

    // An update and a first write, outside a batch and inside one.
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "alone");
        for (const auto& [id, version] :
             {std::pair<std::string_view, std::int64_t>{"stored", 1}, {"newcomer", 0}}) {
            SCOPED_TRACE(id);
            if (batched) {
                ASSERT_TRUE(store.begin_batch().has_value());
            }
            const auto written = store.upsert_recipient(recipient(id), version);
            ASSERT_FALSE(written.has_value());
            EXPECT_TRUE(written.error().message.starts_with(
                "writing a recipient: the database changed no row"))
                << written.error().message;
            if (batched) {
                store.abandon_batch();
            }
        }
    }
    // A write that conflicts is still a conflict, and the store answers on.
    using Answer = std::expected<std::int64_t, db::VersionConflict>;
    const Answer conflict = std::unexpected(db::VersionConflict{.expected = 5, .actual = 1});
    const auto refused = store.upsert_recipient(recipient("stored"), 5);
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    EXPECT_EQ(*refused, conflict);
    const auto read = store.load_recipient_bundle("stored");
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->record.version, 1);
}

// A writer changes a recipient, its linked record and the record's event
// together, each carrying the same stamp; every read inside a batch must find
// one stamp throughout.
TYPED_TEST(StoreConsistency, ABundleReadInsideABatchIsOfOneState) {
    constexpr int kReads = 160;
    auto store = this->open();
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> done{false};
    std::jthread writer([this, &written, &done] {
        auto own = this->open();
        for (std::int64_t stamp = 1; !done.load(); ++stamp) {
            const bool ok =
                own.begin_batch().has_value() &&
                own.upsert_recipient(recipient("r", stamp), stamp - 1) == stamp &&
                own.upsert_linked_record("k", db::LinkedRecord{.id = "L",
                                                               .recipient_id = "r",
                                                               .primary_ref = std::nullopt,
                                                               .secondary_ref = std::nullopt,
                                                               .labels = {},
                                                               .stamp = stamp})
                    .has_value() &&
                own.upsert_record_event("e", db::RecordEvent{.id = "e",
                                                             .record_id = "L",
                                                             .text = "t",
                                                             .first_detail = std::nullopt,
                                                             .second_detail = std::nullopt,
                                                             .included = true,
                                                             .stamp = stamp})
                    .has_value() &&
                own.commit_batch().has_value();
            if (!ok) {
                ADD_FAILURE() << "the writer could not write stamp " << stamp;
                return;
            }
            written.store(stamp);
        }
    });
    while (written.load() < 2) {
        std::this_thread::yield();
    }

    ASSERT_TRUE(store.begin_batch().has_value());
    int torn = 0;
    for (int read = 0; read < kReads; ++read) {
        const auto bundle = store.load_recipient_bundle("r");
        ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
        ASSERT_TRUE(bundle->has_value());
        const db::RecipientBundle& seen = **bundle;
        ASSERT_EQ(seen.linked.size(), 1U);
        ASSERT_EQ(seen.events.size(), 1U);
        const std::string stamp = std::to_string(seen.linked[0].stamp);
        if (seen.record.extra_text_1 != stamp || seen.events[0].stamp != seen.linked[0].stamp) {
            ++torn;
        }
    }
    store.abandon_batch();
    done.store(true);
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads, with " << written.load() << " writes";
}

}  // namespace
}  // namespace service::testing
