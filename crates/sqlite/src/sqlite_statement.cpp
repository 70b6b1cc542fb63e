#include "sqlite_statement.hpp"

#include <cstddef>
#include <limits>

namespace service::db::sqlite {

void ConnectionCloser::operator()(sqlite3* connection) const noexcept {
    // Every statement is finalized before its connection closes, so this
    // cannot be refused for statements still open.
    sqlite3_close(connection);
}

std::string error_text(sqlite3* connection, std::string_view context) {
    std::string text(context);
    text += ": ";
    text += connection != nullptr ? sqlite3_errmsg(connection) : "out of memory";
    return text;
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

std::optional<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return std::nullopt;
    }
    Statement statement;
    statement.statement_.reset(raw);
    return statement;
}

bool Statement::bind_bytes(int index, std::string_view bytes) noexcept {
    // A null pointer would bind NULL; an empty text must stay an empty blob.
    const char* data = bytes.data() != nullptr ? bytes.data() : "";
    return sqlite3_bind_blob64(statement_.get(), index, data, bytes.size(), SQLITE_STATIC) ==
           SQLITE_OK;
}

bool Statement::bind_optional(int index, const std::optional<std::string>& bytes) noexcept {
    if (!bytes.has_value()) {
        return sqlite3_bind_null(statement_.get(), index) == SQLITE_OK;
    }
    return bind_bytes(index, *bytes);
}

bool Statement::bind_int(int index, std::int64_t value) noexcept {
    return sqlite3_bind_int64(statement_.get(), index, value) == SQLITE_OK;
}

int Statement::step() noexcept {
    return sqlite3_step(statement_.get());
}

void Statement::reset() noexcept {
    // reset() repeats the error of a failed step, which step() reported.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

std::string Statement::column_bytes(int index) const {
    // The pointer first, then the size: the documented order that never
    // converts the value.
    const void* data = sqlite3_column_blob(statement_.get(), index);
    const int size = sqlite3_column_bytes(statement_.get(), index);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::optional<std::string> Statement::column_optional(int index) const {
    if (sqlite3_column_type(statement_.get(), index) == SQLITE_NULL) {
        return std::nullopt;
    }
    return column_bytes(index);
}

std::int64_t Statement::column_int(int index) const noexcept {
    return sqlite3_column_int64(statement_.get(), index);
}

}  // namespace service::db::sqlite
