#pragma once

// Thin owners of SQLite handles: a connection, and a statement prepared once
// and reused, with its values bound as bytes and read back as bytes.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace service::db::sqlite {

struct ConnectionCloser {
    void operator()(sqlite3* connection) const noexcept;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// "CONTEXT: SQLite's message for the connection's last error".
[[nodiscard]] std::string error_text(sqlite3* connection, std::string_view context);

// A prepared statement. Binding keeps no copy (the bytes must stay alive
// until the statement is reset), and every execution ends with reset(), so
// no statement holds a read lock between operations.
class Statement {
public:
    Statement() = default;

    // Prepares `sql`, a fixed text of the store: values are always bound.
    [[nodiscard]] static std::optional<Statement> prepare(sqlite3* connection,
                                                          std::string_view sql);

    // Each returns false when SQLite refused the value (too big).
    [[nodiscard]] bool bind_bytes(int index, std::string_view bytes) noexcept;
    [[nodiscard]] bool bind_optional(int index, const std::optional<std::string>& bytes) noexcept;
    [[nodiscard]] bool bind_int(int index, std::int64_t value) noexcept;

    // SQLITE_ROW, SQLITE_DONE or an error code.
    [[nodiscard]] int step() noexcept;

    // Ends the execution and lets go of the bound values.
    void reset() noexcept;

    // Columns of the current row. A NULL reads as an empty text from
    // column_bytes and as nothing from column_optional.
    [[nodiscard]] std::string column_bytes(int index) const;
    [[nodiscard]] std::optional<std::string> column_optional(int index) const;
    [[nodiscard]] std::int64_t column_int(int index) const noexcept;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// Resets the statement when the scope ends, however it ends.
class Execution {
public:
    explicit Execution(Statement& statement) noexcept : statement_(statement) {}
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;
    ~Execution() { statement_.reset(); }

private:
    Statement& statement_;
};

}  // namespace service::db::sqlite
