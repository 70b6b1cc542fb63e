#include "pq_connection.hpp"

#include <limits>

namespace service::db::pq {
namespace {

// The message on one line: libpq breaks long ones and indents the rest.
std::string one_line(const char* message) {
    std::string text;
    bool blank = false;
    for (const char* c = message != nullptr ? message : ""; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t' || *c == ' ') {
            blank = !text.empty();
            continue;
        }
        if (blank) {
            text += ' ';
            blank = false;
        }
        text += *c;
    }
    return text.empty() ? std::string("no message from the client library") : text;
}

}  // namespace

std::string connection_error(PGconn* connection) {
    return one_line(connection != nullptr ? PQerrorMessage(connection) : "out of memory");
}

std::string result_error(PGconn* connection, const PGresult* result) {
    const char* primary =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary == nullptr) {
        return connection_error(connection);
    }
    std::string text = one_line(primary);
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE); state != nullptr) {
        text += " (SQLSTATE ";
        text += state;
        text += ')';
    }
    return text;
}

Parameters& Parameters::add(const char* data, std::size_t length) noexcept {
    if (count_ == kMaxParameters ||
        length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        valid_ = false;
        return *this;
    }
    values_[count_] = data;
    lengths_[count_] = static_cast<int>(length);
    formats_[count_] = 1;
    ++count_;
    return *this;
}

Parameters& Parameters::bytes(std::string_view value) noexcept {
    // A null pointer is a NULL value; an empty text must stay an empty bytea.
    return add(value.data() != nullptr ? value.data() : "", value.size());
}

Parameters& Parameters::optional(const std::optional<std::string>& value) noexcept {
    if (!value.has_value()) {
        return add(nullptr, 0);
    }
    return bytes(*value);
}

Parameters& Parameters::int8(std::int64_t value) noexcept {
    if (count_ == kMaxParameters) {
        valid_ = false;
        return *this;
    }
    auto bits = static_cast<std::uint64_t>(value);
    std::array<char, 8>& out = integers_[count_];
    for (std::size_t i = out.size(); i-- > 0;) {
        out[i] = static_cast<char>(bits & 0xFFU);
        bits >>= 8U;
    }
    return add(out.data(), out.size());
}

Parameters& Parameters::boolean(bool value) noexcept {
    return add(value ? "\1" : "\0", 1);
}

std::string bytes(const PGresult* result, int row, int column) {
    const int length = PQgetlength(result, row, column);
    if (length <= 0) {
        return {};
    }
    return {PQgetvalue(result, row, column), static_cast<std::size_t>(length)};
}

std::optional<std::string> optional(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column) != 0) {
        return std::nullopt;
    }
    return bytes(result, row, column);
}

std::int64_t int8(const PGresult* result, int row, int column) noexcept {
    if (PQgetlength(result, row, column) != 8) {
        return 0;
    }
    const char* value = PQgetvalue(result, row, column);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits = (bits << 8U) | static_cast<unsigned char>(value[i]);
    }
    return static_cast<std::int64_t>(bits);
}

bool boolean(const PGresult* result, int row, int column) noexcept {
    return PQgetlength(result, row, column) == 1 && *PQgetvalue(result, row, column) != '\0';
}

}  // namespace service::db::pq
