#pragma once

// The three stores as subjects of one typed test suite: each opens a fresh,
// empty store of its kind, or says why it cannot run here.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <service/db/postgres_recipient_store.hpp>
#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/db/sqlite_recipient_store.hpp>
#include <service/db/test_seams.hpp>

#include "postgres_test_database.hpp"
#include "temporary_directory.hpp"
#include "testing/repository_as_store.hpp"
#include "testing/store_fixture.hpp"

namespace service::testing {

using test_inputs::MemorySubject;
using test_inputs::RepositoryAsStore;

// A database file in a directory of its own, as the store is used for real.
struct SqliteSubject {
    using Store = db::SqliteRecipientStore;
    [[nodiscard]] static std::optional<std::string> skip_reason() { return std::nullopt; }
    // With a wait for the write lock long enough for eight racing writers
    // on a loaded machine (a sanitizer build beside other builds): how long
    // the wait is, is not what the shared tests check.
    [[nodiscard]] db::StoreResult<Store> open() {
        return Store::open(directory.path() / "recipients.db",
                           {.busy_timeout = std::chrono::minutes(2)});
    }
    // Runs `sql` on a connection of the test's own: the database's error, or
    // nothing on success.
    [[nodiscard]] std::optional<std::string> execute(const char* sql) const {
        sqlite3* connection = nullptr;
        std::optional<std::string> error;
        if (sqlite3_open((directory.path() / "recipients.db").c_str(), &connection) != SQLITE_OK ||
            sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(connection);
        }
        sqlite3_close(connection);
        return error;
    }
    // Leaves the stored lists of every recipient bytes that do not decode.
    static constexpr const char* kDamageLists = "UPDATE recipients SET missing_fields = x'85'";
    // Makes the database ignore, without an error, every insert and update
    // of a recipient.
    static constexpr const char* kSwallowWrites =
        "CREATE TRIGGER swallow_updates BEFORE UPDATE ON recipients "
        "BEGIN SELECT RAISE(IGNORE); END;"
        "CREATE TRIGGER swallow_inserts BEFORE INSERT ON recipients "
        "BEGIN SELECT RAISE(IGNORE); END";

    TemporaryDirectory directory;
};

// A schema of its own on the test server.
struct PostgresSubject {
    using Store = db::PostgresRecipientStore;
    [[nodiscard]] static std::optional<std::string> skip_reason() { return postgres_skip_reason(); }
    [[nodiscard]] db::StoreResult<Store> open() {
        if (!schema.has_value()) {
            schema.emplace();
        }
        return Store::open(schema->connection_string());
    }
    // REQUIRES: open() ran.
    [[nodiscard]] std::optional<std::string> execute(const char* sql) const {
        return schema->execute(sql);
    }
    static constexpr const char* kDamageLists =
        "UPDATE recipients SET missing_fields = '\\x85'::bytea";
    static constexpr const char* kSwallowWrites =
        "CREATE FUNCTION swallow() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN RETURN NULL; END';"
        "CREATE TRIGGER swallow_writes BEFORE INSERT OR UPDATE ON recipients "
        "FOR EACH ROW EXECUTE FUNCTION swallow()";

    std::optional<PostgresTestSchema> schema;
};

// Names the typed tests by subject: StoreContract/Sqlite.Name.
struct SubjectNames {
    template <typename Subject>
    static std::string GetName(int /*unused*/) {
        if constexpr (std::is_same_v<Subject, MemorySubject>) {
            return "Memory";
        } else if constexpr (std::is_same_v<Subject, SqliteSubject>) {
            return "Sqlite";
        } else {
            return "Postgres";
        }
    }
};

using test_inputs::SubjectTest;

using AllSubjects = ::testing::Types<MemorySubject, SqliteSubject, PostgresSubject>;
using DurableSubjects = ::testing::Types<SqliteSubject, PostgresSubject>;

}  // namespace service::testing
