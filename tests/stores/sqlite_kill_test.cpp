// A writer process killed with SIGKILL in the middle of its writes, three
// times over one SQLite file: after each kill the file opens, passes
// SQLite's integrity check, and holds every write the writer had been told
// was done, the versioned record's and the linked records' alike.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <service/db/sqlite_recipient_store.hpp>

#include "child_process.hpp"
#include "temporary_directory.hpp"
#include "testing/recipient_builder.hpp"

namespace service::testing {
namespace {

constexpr std::string_view kId = "octocat";
// Acknowledged writes to see before the kill, so it lands mid-stream.
constexpr std::size_t kBeforeKill = 150;

sync::MergedRecipient record_of(std::int64_t count) {
    return test_inputs::RecipientBuilder(kId)
        // Big enough that a commit spans several pages.
        .missing_fields({std::string(10'000, 'x')})
        .extra_text_1(std::to_string(count))
        .build();
}

// Writes on from what is stored, for ever: a versioned write, then a linked
// record of its own. Reports the version of each acknowledged versioned
// write, and minus the number of each acknowledged linked record.
int write_until_killed(const std::filesystem::path& path,
                       const std::function<void(std::int64_t)>& report) {
    auto opened = db::SqliteRecipientStore::open(path);
    if (!opened.has_value()) {
        return 2;
    }
    const auto read = opened->load_recipient_bundle(kId);
    if (!read.has_value()) {
        return 3;
    }
    std::int64_t version = read->has_value() ? (*read)->record.version : 0;
    for (;;) {
        const auto written = opened->upsert_recipient(record_of(version + 1), version);
        if (!written.has_value() || !written->has_value()) {
            return 4;
        }
        version = **written;
        report(version);
        const db::StoreResult<void> linked = opened->upsert_linked_record(
            "key-" + std::to_string(version), db::LinkedRecord{.id = "L" + std::to_string(version),
                                                               .recipient_id = std::string(kId),
                                                               .primary_ref = std::nullopt,
                                                               .secondary_ref = std::nullopt,
                                                               .labels = {},
                                                               .stamp = version});
        if (!linked.has_value()) {
            return 5;
        }
        report(-version);
    }
}

std::string integrity(const std::filesystem::path& path) {
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string result = "(no answer)";
    if (sqlite3_open(path.c_str(), &connection) == SQLITE_OK &&
        sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return result;
}

TEST(SqliteStoreKilled, KeepsEveryAcknowledgedWriteAndStaysIntact) {
    const TemporaryDirectory directory;
    const std::filesystem::path path = directory.path() / "recipients.db";
    std::int64_t last_version = 0;
    std::set<std::int64_t> linked;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            ChildProcess writer([&path](const std::function<void(std::int64_t)>& report) {
                return write_until_killed(path, report);
            });
            std::vector<std::int64_t> acknowledged;
            while (acknowledged.size() < 2 * kBeforeKill) {
                const std::optional<std::int64_t> value = writer.next();
                ASSERT_TRUE(value.has_value()) << "the writer ended before it was killed";
                acknowledged.push_back(*value);
            }
            writer.kill_now();
            // What it had reported before it died.
            for (const std::int64_t value : writer.rest()) {
                acknowledged.push_back(value);
            }
            const int status = writer.wait();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            for (const std::int64_t value : acknowledged) {
                if (value > 0) {
                    last_version = std::max(last_version, value);
                } else {
                    linked.insert(-value);
                }
            }
        }
        ASSERT_EQ(integrity(path), "ok");
        auto store = db::SqliteRecipientStore::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().message;
        const auto read = store->load_recipient_bundle(kId);
        ASSERT_TRUE(read.has_value() && read->has_value());
        // The write under way when the kill came may have been committed
        // without being acknowledged: at most one more.
        const sync::MergedRecipient& record = (*read)->record;
        EXPECT_GE(record.version, last_version);
        EXPECT_LE(record.version, last_version + 1);
        EXPECT_EQ(record.extra_text_1, std::to_string(record.version));
        std::set<std::int64_t> stored;
        for (const db::LinkedRecord& entry : (*read)->linked) {
            stored.insert(entry.stamp);
        }
        for (const std::int64_t number : linked) {
            EXPECT_TRUE(stored.contains(number)) << "acknowledged linked record " << number;
        }
    }
}

}  // namespace
}  // namespace service::testing
