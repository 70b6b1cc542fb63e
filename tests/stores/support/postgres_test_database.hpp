#pragma once

// The throwaway PostgreSQL server the tests use, named by one environment
// variable, and a schema of its own for each test on it, so tests that run
// at once never see each other's tables.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace service::testing {

// Holds a libpq connection string in key=value form for a server this
// machine started for tests (.ci/run starts one). Without it, the
// PostgreSQL tests are skipped.
inline constexpr const char* kPostgresVariable = "SERVICE_TEST_POSTGRES";

// Why the PostgreSQL tests cannot run here, or nothing when they can.
[[nodiscard]] std::optional<std::string> postgres_skip_reason();

// A fresh schema on the test server, dropped with everything in it when the
// owner goes. connection_string() connects with that schema alone on the
// search_path, and under an application_name of its own.
class PostgresTestSchema {
public:
    // REQUIRES: postgres_skip_reason() is nothing. Aborts the test program
    // when the server cannot be reached: the variable says it can.
    PostgresTestSchema();
    PostgresTestSchema(const PostgresTestSchema&) = delete;
    PostgresTestSchema& operator=(const PostgresTestSchema&) = delete;
    ~PostgresTestSchema();

    [[nodiscard]] const std::string& connection_string() const { return connection_string_; }
    [[nodiscard]] const std::string& name() const { return name_; }

    // Runs fixed SQL on a connection of its own, inside the schema. Returns
    // the server's error, or nothing on success.
    [[nodiscard]] std::optional<std::string> execute(std::string_view sql) const;

    // The first value of the first row `sql` returns, as text; the server's
    // error when it fails, "(no row)" without a row, "(null)" for NULL.
    [[nodiscard]] std::string query(std::string_view sql) const;

    // Ends the server sessions of this schema's connection string, as a lost
    // connection would; returns how many it ended.
    [[nodiscard]] int end_sessions() const;

private:
    std::string name_;
    // Constant after construction.
    std::string connection_string_;
};

// A session of the test's own inside a schema, kept open so it can hold
// locks while a store works.
class PostgresSession {
public:
    explicit PostgresSession(const PostgresTestSchema& schema);
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;
    ~PostgresSession();

    // The server's error, or nothing on success.
    [[nodiscard]] std::optional<std::string> execute(std::string_view sql);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace service::testing
