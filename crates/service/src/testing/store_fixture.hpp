#pragma once

// Test-only: fixtures of typed suites over store subjects. A subject names
// its Store type, opens a store on its one database (open(): an empty one
// the first time) and says why it cannot run here (skip_reason()).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/sync/conflict_notes.hpp>

namespace service::test_inputs {

// A typed suite over subjects: skipped where the subject cannot run here,
// and opening stores on the subject's one database.
template <typename Subject>
class SubjectTest : public ::testing::Test {
protected:
    using Store = typename Subject::Store;

    void SetUp() override {
        if (const std::optional<std::string> reason = Subject::skip_reason()) {
            GTEST_SKIP() << *reason;
        }
    }

    // Another store on the same database, or the first.
    Store open() {
        db::StoreResult<Store> opened = subject_.open();
        if (!opened.has_value()) {
            ADD_FAILURE() << opened.error().message;
            std::abort();
        }
        return std::move(*opened);
    }

    Subject subject_;
};

// One store of the subject opened for each test, with the writes a test
// expects the store to accept.
template <typename Subject>
class OpenedStoreTest : public SubjectTest<Subject> {
protected:
    using Store = typename Subject::Store;

    void SetUp() override {
        SubjectTest<Subject>::SetUp();
        if (this->IsSkipped()) {
            return;
        }
        db::StoreResult<Store> opened = this->subject_.open();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        store_.emplace(std::move(*opened));
    }

    Store& store() { return *store_; }

    void link(std::string_view key, db::LinkedRecord record) {
        const db::StoreResult<void> done =
            store().upsert_linked_record(std::string(key), std::move(record));
        EXPECT_TRUE(done.has_value()) << done.error().message;
    }

    void add_event(std::string_view key, db::RecordEvent value) {
        const db::StoreResult<void> done =
            store().upsert_record_event(std::string(key), std::move(value));
        EXPECT_TRUE(done.has_value()) << done.error().message;
    }

    void store_notes(std::string_view id, std::vector<sync::ConflictNote> notes) {
        const db::StoreResult<void> done = store().store_conflict_notes(id, std::move(notes));
        EXPECT_TRUE(done.has_value()) << done.error().message;
    }

private:
    std::optional<Store> store_;
};

}  // namespace service::test_inputs
