#pragma once

// Thin owners of libpq handles: a connection, a result, and the values of
// one execution of a prepared statement, all in binary form, so bytea
// travels as raw bytes and bigint as eight bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service::db::pq {

// Type identifiers of the built-in types the statements bind.
inline constexpr Oid kBytea = 17;
inline constexpr Oid kInt8 = 20;
inline constexpr Oid kBool = 16;
inline constexpr Oid kText = 25;

struct ConnectionCloser {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultClearer {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// What the messages of one connection must never show: the connection
// string and the password in it. libpq builds some of its messages from the
// connection string (a URI it cannot parse comes back whole, password and
// all), so every message of the client library passes through here.
class Secrets {
public:
    Secrets() = default;
    // Parses `connection_string` as libpq will. Nothing when it does not
    // parse: then `refusal` holds libpq's reason with everything it quoted
    // from the string left out.
    [[nodiscard]] static std::optional<Secrets> of(const std::string& connection_string,
                                                   std::string& refusal);

    // `message` with every secret replaced.
    [[nodiscard]] std::string scrub(std::string message) const;

private:
    std::vector<std::string> secrets_;
};

// The connection's last error, on one line, scrubbed.
[[nodiscard]] std::string connection_error(PGconn* connection, const Secrets& secrets);

// The server's message for a failed result and its SQLSTATE code, as
// "MESSAGE (SQLSTATE CODE)"; the connection's error when the server sent
// none (no result at all, a lost connection).
[[nodiscard]] std::string result_error(PGconn* connection, const PGresult* result,
                                       const Secrets& secrets);

// The SQLSTATE of a failed result, or empty.
[[nodiscard]] std::string_view sql_state(const PGresult* result) noexcept;

// The values of one execution, at most kMaxParameters, each NULL, bytes or
// a big-endian integer. Keeps views of the bytes, which must outlive the
// execution.
class Parameters {
public:
    static constexpr std::size_t kMaxParameters = 20;

    Parameters& bytes(std::string_view value) noexcept;
    Parameters& optional(const std::optional<std::string>& value) noexcept;
    Parameters& int8(std::int64_t value) noexcept;
    Parameters& boolean(bool value) noexcept;
    Parameters& text(std::string_view value) noexcept { return bytes(value); }

    [[nodiscard]] int count() const noexcept { return static_cast<int>(count_); }
    [[nodiscard]] const char* const* values() const noexcept { return values_.data(); }
    [[nodiscard]] const int* lengths() const noexcept { return lengths_.data(); }
    [[nodiscard]] const int* formats() const noexcept { return formats_.data(); }

    // False when a value was longer than libpq can send, or there were too
    // many.
    [[nodiscard]] bool valid() const noexcept { return valid_; }

private:
    Parameters& add(const char* data, std::size_t length) noexcept;

    std::array<const char*, kMaxParameters> values_{};
    std::array<int, kMaxParameters> lengths_{};
    std::array<int, kMaxParameters> formats_{};
    // The integers' big-endian bytes, which values_ point into.
    std::array<std::array<char, 8>, kMaxParameters> integers_{};
    std::size_t count_ = 0;
    bool valid_ = true;
};

// Reading a binary result: bytea as bytes, bigint and boolean decoded.
[[nodiscard]] std::string bytes(const PGresult* result, int row, int column);
[[nodiscard]] std::optional<std::string> optional(const PGresult* result, int row, int column);
[[nodiscard]] std::int64_t int8(const PGresult* result, int row, int column) noexcept;
[[nodiscard]] bool boolean(const PGresult* result, int row, int column) noexcept;

}  // namespace service::db::pq
