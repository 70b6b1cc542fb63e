/*
 * Gives each test its own PostgreSQL schema, reached through short-lived libpq connections. The
 * constructor creates the schema over the plain server connection, then builds a connection string
 * that carries the schema name both as search_path and as application_name. The statement helpers
 * connect with that string, while creating, dropping and ending sessions connect without it. A
 * failed connection aborts the program; a failed statement comes back as text.
 */
#include "postgres_test_database.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <random>

namespace service::testing {
namespace {

struct Closer {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
using OwnedConnection = std::unique_ptr<PGconn, Closer>;

struct Clearer {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, Clearer>;

OwnedConnection connect_or_abort(const std::string& connection_string) {
    OwnedConnection connection(PQconnectdb(connection_string.c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "cannot reach the test server named by %s: %s\n", kPostgresVariable,
                     PQerrorMessage(connection.get()));
        std::abort();
    }
    // Replaces libpq's default processor, which prints notices to stderr, such as those DROP
    // SCHEMA ... CASCADE raises.
    PQsetNoticeProcessor(connection.get(), [](void*, const char*) {}, nullptr);
    return connection;
}

// PQexec takes several statements separated by semicolons, stops at the first that fails and
// returns only the last result, so one check covers them all.
std::optional<std::string> run(PGconn* connection, const std::string& sql) {
    const Result result(PQexec(connection, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return std::nullopt;
    }
    return std::string(PQresultErrorMessage(result.get()));
}

// Unset and empty both give "", since a std::string must not be built from null.
std::string base() {
    const char* value = std::getenv(kPostgresVariable);
    return value != nullptr ? value : "";
}

}  // namespace

std::optional<std::string> postgres_skip_reason() {
    if (base().empty()) {
        return std::string(kPostgresVariable) +
               " is not set: it names a throwaway PostgreSQL server for the tests (.ci/run "
               "starts one)";
    }
    return std::nullopt;
}

PostgresTestSchema::PostgresTestSchema() {
    // The process id separates concurrent test programs, the counter separates schemas within one,
    // and the random part avoids a leftover schema when a process id recurs:
    // service_test_4321_0_87, for example.
    static std::atomic<unsigned> counter{0};
    // Names made here from digits only, so they are safe in SQL as they are.
    name_ = "service_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
            std::to_string(std::random_device{}() % 1'000'000);
    const OwnedConnection connection = connect_or_abort(base());
    if (const auto error = run(connection.get(), "CREATE SCHEMA " + name_)) {
        std::fprintf(stderr, "cannot create the test schema: %s\n", error->c_str());
        std::abort();
    }
    connection_string_ =
        base() + " options='-csearch_path=" + name_ + "' application_name=" + name_;
}

PostgresTestSchema::~PostgresTestSchema() {
    // The drop needs exclusive locks on the tables, so it waits for any open transaction using
    // them; end a PostgresSession's transaction first.
    const OwnedConnection connection = connect_or_abort(base());
    static_cast<void>(run(connection.get(), "DROP SCHEMA " + name_ + " CASCADE"));
}

std::optional<std::string> PostgresTestSchema::execute(std::string_view sql) const {
    const OwnedConnection connection = connect_or_abort(connection_string_);
    return run(connection.get(), std::string(sql));
}

std::string PostgresTestSchema::query(std::string_view sql) const {
    const OwnedConnection connection = connect_or_abort(connection_string_);
    const Result result(PQexec(connection.get(), std::string(sql).c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        return PQresultErrorMessage(result.get());
    }
    if (PQntuples(result.get()) == 0) {
        return "(no row)";
    }
    // PQgetvalue gives an empty string for NULL, hence the separate test. The text is copied into
    // the returned string before the result is cleared.
    return PQgetisnull(result.get(), 0, 0) != 0 ? "(null)" : PQgetvalue(result.get(), 0, 0);
}

int PostgresTestSchema::end_sessions() const {
    const OwnedConnection connection = connect_or_abort(base());
    const std::string sql =
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = '" +
        name_ + "' AND pid <> pg_backend_pid()";
    const Result result(PQexec(connection.get(), sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
        return 0;
    }
    // The aggregate yields one row even when no session matches, so that case reads as 0.
    return std::atoi(PQgetvalue(result.get(), 0, 0));
}

struct PostgresSession::Session {
    OwnedConnection connection;
};

// The application_name, last in the connection string, gains a suffix, so
// end_sessions() leaves this session alone.
PostgresSession::PostgresSession(const PostgresTestSchema& schema)
    : session_(std::make_unique<Session>(
          Session{.connection = connect_or_abort(schema.connection_string() + "_raw")})) {}

// Defaulted here, where Session is complete, as unique_ptr needs to delete it.
PostgresSession::~PostgresSession() = default;

// Each call reuses the one connection, so a BEGIN and its locks last into later calls.
std::optional<std::string> PostgresSession::execute(std::string_view sql) {
    return run(session_->connection.get(), std::string(sql));
}

}  // namespace service::testing
