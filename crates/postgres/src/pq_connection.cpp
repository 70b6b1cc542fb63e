#include "pq_connection.hpp"

#include <algorithm>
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

// libpq quotes what it repeats of a connection string it cannot parse:
// everything from the first quote to the last goes, so a quote inside the
// repeated text cannot end the part left out early.
std::string without_quoted(std::string message) {
    const std::size_t first = message.find('"');
    const std::size_t last = message.rfind('"');
    if (first == std::string::npos) {
        return message;
    }
    if (first == last) {
        message.erase(first);
        return message;
    }
    message.replace(first, last - first + 1, "\"...\"");
    return message;
}

}  // namespace

std::optional<Secrets> Secrets::of(const std::string& connection_string, std::string& refusal) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection_string.c_str(), &error);
    if (options == nullptr) {
        refusal = error != nullptr ? without_quoted(one_line(error)) : "out of memory";
        PQfreemem(error);
        return std::nullopt;
    }
    Secrets secrets;
    secrets.secrets_.push_back(connection_string);
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string_view(option->keyword) == "password" && option->val != nullptr &&
            *option->val != '\0') {
            secrets.secrets_.emplace_back(option->val);
        }
    }
    PQconninfoFree(options);
    // The longest first, so a secret inside another goes with it.
    std::ranges::sort(secrets.secrets_, [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    return secrets;
}

std::string Secrets::scrub(std::string message) const {
    for (const std::string& secret : secrets_) {
        if (secret.empty()) {
            continue;
        }
        for (std::size_t at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + 8)) {
            message.replace(at, secret.size(), "(hidden)");
        }
    }
    return message;
}

std::string connection_error(PGconn* connection, const Secrets& secrets) {
    return secrets.scrub(
        one_line(connection != nullptr ? PQerrorMessage(connection) : "out of memory"));
}

std::string_view sql_state(const PGresult* result) noexcept {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

std::string result_error(PGconn* connection, const PGresult* result, const Secrets& secrets) {
    const char* primary =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary == nullptr) {
        return connection_error(connection, secrets);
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
