// Eight processes write one recipient through one durable store at once,
// each reading the record, adding one to a count it carries and writing it
// back under the version it read, again after every conflict, until 500 of
// its writes were accepted. Optimistic versioning is right only if no two
// accepted writes got the same version, the final version is the number of
// accepted writes, and the count in the record equals it too: a write
// accepted over one it never saw would leave the count short.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "store_subjects.hpp"
#include "testing/recipient_builder.hpp"

namespace service::testing {
namespace {

constexpr int kWriters = 8;
constexpr std::int64_t kWritesEach = 500;
constexpr std::string_view kId = "contended";

// Exit statuses of a writer that could not finish.
constexpr int kCannotOpen = 2;
constexpr int kUnavailable = 3;
constexpr int kBadCount = 4;

sync::MergedRecipient record_of(int writer, std::int64_t count) {
    return test_inputs::RecipientBuilder(kId)
        .discord_username("writer " + std::to_string(writer))
        .extra_text_1(std::to_string(count))
        .build();
}

// One writer: reports the version of each of its accepted writes.
template <typename Subject>
int write_until_accepted(Subject& subject, int writer,
                         const std::function<void(std::int64_t)>& report) {
    auto opened = subject.open();
    if (!opened.has_value()) {
        std::fprintf(stderr, "writer %d: %s\n", writer, opened.error().message.c_str());
        return kCannotOpen;
    }
    auto& store = *opened;
    for (std::int64_t accepted = 0; accepted < kWritesEach;) {
        const auto read = store.load_recipient_bundle(kId);
        if (!read.has_value()) {
            std::fprintf(stderr, "writer %d: %s\n", writer, read.error().message.c_str());
            return kUnavailable;
        }
        std::int64_t version = 0;
        std::int64_t count = 0;
        if (read->has_value()) {
            version = (*read)->record.version;
            const std::optional<std::string>& text = (*read)->record.extra_text_1;
            if (!text.has_value()) {
                return kBadCount;
            }
            count = std::stoll(*text);
        }
        const auto written = store.upsert_recipient(record_of(writer, count + 1), version);
        if (!written.has_value()) {
            std::fprintf(stderr, "writer %d: %s\n", writer, written.error().message.c_str());
            return kUnavailable;
        }
        if (written->has_value()) {
            report(**written);
            ++accepted;
        }
    }
    return 0;
}

template <typename Subject>
class StoreRace : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<std::string> reason = Subject::skip_reason()) {
            GTEST_SKIP() << *reason;
        }
        // Created, and migrated, before the writers start.
        ASSERT_TRUE(subject_.open().has_value());
    }

    Subject subject_;
};

TYPED_TEST_SUITE(StoreRace, DurableSubjects, SubjectNames);

TYPED_TEST(StoreRace, EightProcessesLoseNoWriteAndShareNoVersion) {
    std::vector<std::unique_ptr<ChildProcess>> writers;
    writers.reserve(kWriters);
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(std::make_unique<ChildProcess>(
            [this, writer](const std::function<void(std::int64_t)>& report) {
                return write_until_accepted(this->subject_, writer, report);
            }));
    }
    // Who got each version.
    std::vector<int> owner(kWriters * kWritesEach + 1, -1);
    std::int64_t accepted = 0;
    for (int writer = 0; writer < kWriters; ++writer) {
        SCOPED_TRACE(writer);
        ChildProcess& process = *writers[static_cast<std::size_t>(writer)];
        for (const std::int64_t version : process.rest()) {
            ++accepted;
            ASSERT_GE(version, 1);
            ASSERT_LT(version, static_cast<std::int64_t>(owner.size()));
            int& got = owner[static_cast<std::size_t>(version)];
            EXPECT_EQ(got, -1) << "version " << version << " accepted twice";
            got = writer;
        }
        const int status = process.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    EXPECT_EQ(accepted, kWriters * kWritesEach);
    EXPECT_EQ(std::count(owner.begin() + 1, owner.end(), -1), 0);

    auto store = this->subject_.open();
    ASSERT_TRUE(store.has_value());
    const auto final_read = store->load_recipient_bundle(kId);
    ASSERT_TRUE(final_read.has_value() && final_read->has_value());
    const sync::MergedRecipient& last = (*final_read)->record;
    EXPECT_EQ(last.version, accepted);
    EXPECT_EQ(last.extra_text_1, std::to_string(accepted));
    EXPECT_EQ(last.discord_username, "writer " + std::to_string(owner.back()));
}

}  // namespace
}  // namespace service::testing
