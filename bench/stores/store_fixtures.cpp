/*
 * Builds the sample records the store benchmarks write and read, and creates the temporary
 * directory and schemas their stores live in. Both kinds of place are held by function-local
 * statics: made on first request, handed out again on later ones, and removed by their destructors
 * when the program exits normally. Failing to create one ends the program with status 1, so
 * callers get a usable place or, for PostgreSQL without its variable, an empty optional.
 */
#include "store_fixtures.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "testing/recipient_builder.hpp"

namespace bench {

using namespace service;

sync::MergedRecipient bench_recipient(std::string id) {
    return test_inputs::RecipientBuilder::known_everywhere(std::move(id))
        .missing_fields({"shopify_customer_id"})
        .discrepancy(true, "warning")
        .extra_text_1("extra")
        .extra_list_1({"a", "b"})
        .build();
}

// Ids nest under their parent: number 3 of "target" is "target/3", and its event 7 is
// "target/3/7". Number 0 has no primary_ref, so a recipient's records cover both the null and the
// filled column.
db::LinkedRecord bench_linked(const std::string& recipient_id, int number) {
    return {
        .id = recipient_id + "/" + std::to_string(number),
        .recipient_id = recipient_id,
        .primary_ref = number == 0 ? std::nullopt : std::optional<std::string>("primary"),
        .secondary_ref = std::optional<std::string>("secondary"),
        .labels = {"label"},
        .stamp = number,
    };
}

db::RecordEvent bench_event(const std::string& record_id, int number) {
    return {
        .id = record_id + "/" + std::to_string(number),
        .record_id = record_id,
        .text = "event " + std::to_string(number),
        .first_detail = "detail",
        .second_detail = std::nullopt,
        .included = true,
        .stamp = number,
    };
}

namespace {

class RemovedAtExit {
public:
    RemovedAtExit() {
        // mkdtemp writes the generated name over the six X's, so it needs a writable buffer, and
        // the path is copied only afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "service-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    RemovedAtExit(const RemovedAtExit&) = delete;
    RemovedAtExit& operator=(const RemovedAtExit&) = delete;
    ~RemovedAtExit() {
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Runs one statement on a connection of its own. Success means PGRES_COMMAND_OK, the status of a
// statement that returns no rows; a SELECT would count as failed. Errors go to stderr.
bool run(const std::string& connection_string, const std::string& sql) {
    PGconn* connection = PQconnectdb(connection_string.c_str());
    bool done = false;
    if (PQstatus(connection) == CONNECTION_OK) {
        // "drop cascades to ..." is not for the report.
        PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(connection, sql.c_str());
        done = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!done) {
            std::fprintf(stderr, "%s", PQresultErrorMessage(result));
        }
        // The error message belongs to the result, so it is printed before the result is cleared.
        PQclear(result);
    } else {
        std::fprintf(stderr, "%s", PQerrorMessage(connection));
    }
    // libpq needs PQfinish even for a connection that failed to open.
    PQfinish(connection);
    return done;
}

class SchemaDroppedAtExit {
public:
    // The process id keeps simultaneous runs on one server apart: process 4321 with "_scale_small"
    // gets service_bench_4321_scale_small.
    SchemaDroppedAtExit(std::string base, std::string_view suffix)
        : base_(std::move(base)),
          name_("service_bench_" + std::to_string(::getpid()) + std::string(suffix)) {
        // The name is made of digits and the fixed suffix, safe in SQL as it
        // is.
        if (!run(base_, "CREATE SCHEMA " + name_)) {
            std::exit(1);
        }
        // The search path makes unqualified table names land in this schema. The option is
        // appended in keyword=value form, so `base` must be in that form too.
        connection = base_ + " options='-csearch_path=" + name_ + "'";
    }
    SchemaDroppedAtExit(const SchemaDroppedAtExit&) = delete;
    SchemaDroppedAtExit& operator=(const SchemaDroppedAtExit&) = delete;
    ~SchemaDroppedAtExit() { static_cast<void>(run(base_, "DROP SCHEMA " + name_ + " CASCADE")); }
    std::string connection;

private:
    std::string base_;
    std::string name_;
};

}  // namespace

const std::string& sqlite_directory() {
    static const RemovedAtExit directory;
    return directory.path;
}

const std::optional<std::string>& postgres_connection(std::string_view part) {
    // One schema for each part asked for, dropped at exit.
    static std::map<std::string, std::unique_ptr<SchemaDroppedAtExit>, std::less<>> schemas;
    static const std::optional<std::string> none;
    static std::map<std::string, std::optional<std::string>, std::less<>> connections;
    // std::map entries stay where they are as others are added, so the returned references hold
    // until exit.
    if (const auto found = connections.find(part); found != connections.end()) {
        return found->second;
    }
    const char* base = std::getenv("SERVICE_TEST_POSTGRES");
    // An empty variable counts as unset. This answer is not stored in `connections`.
    if (base == nullptr || *base == '\0') {
        return none;
    }
    auto& schema = schemas[std::string(part)];
    schema = std::make_unique<SchemaDroppedAtExit>(base, part);
    return connections[std::string(part)] = schema->connection;
}

}  // namespace bench
