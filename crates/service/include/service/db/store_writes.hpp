#pragma once

// What a caller of a durable store writes most: a versioned write's answer
// as one flat value to switch on, the store's answers as ApiErrors, and the
// read-merge-write loop that reads again after a conflict. Over any
// RecipientStore; nothing here is specific to one database.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <service/api/api_error.hpp>
#include <service/api/recipients.hpp>
#include <service/db/recipient_store.hpp>
#include <service/db/repository.hpp>
#include <service/sync/records.hpp>

namespace service::db {

// The store's answers as ApiErrors, the one mapping callers share:
//   StoreUnavailable            -> Unavailable, with the store's message
//   VersionConflict             -> Conflict, "version conflict on recipient
//                                  ID: expected E, stored A"
//   no record stored for an id  -> NotFound, as get_recipient_snapshot says it
[[nodiscard]] inline api::ApiError api_error(const StoreUnavailable& failure) {
    return api::ApiError::unavailable(failure.message);
}

[[nodiscard]] inline api::ApiError api_error(const VersionConflict& conflict,
                                             std::string_view recipient_id) {
    std::string message = "version conflict on recipient ";
    message.append(recipient_id)
        .append(": expected ")
        .append(std::to_string(conflict.expected))
        .append(", stored ")
        .append(std::to_string(conflict.actual));
    return api::ApiError::conflict(std::move(message));
}

[[nodiscard]] inline api::ApiError not_found_error(std::string_view recipient_id) {
    // The snapshot's own NotFound, so that both say it alike.
    return api::detail::snapshot_of(std::nullopt, recipient_id).error();
}

// A read's answer as an ApiError result: the value, NotFound when nothing is
// stored for `recipient_id`, Unavailable when the store could not answer.
template <typename T>
[[nodiscard]] std::expected<T, api::ApiError> api_answer(StoreResult<std::optional<T>> read,
                                                         std::string_view recipient_id) {
    if (!read.has_value()) {
        return std::unexpected(api_error(read.error()));
    }
    if (!read->has_value()) {
        return std::unexpected(not_found_error(recipient_id));
    }
    return std::move(**read);
}

// One versioned write's answer, flat:
//
//   const db::WriteResult written = db::WriteResult::of(store.upsert_recipient(record, v));
//   switch (written.kind()) {
//   case db::WriteKind::Accepted: use(written.version()); break;
//   case db::WriteKind::Conflict: reread(written.conflict().actual); break;
//   case db::WriteKind::Unavailable: log(written.message()); break;
//   }
enum class WriteKind : std::uint8_t {
    Accepted,     // written: version() is the new version
    Conflict,     // refused, nothing changed: conflict() has both versions
    Unavailable,  // the store could not answer: message() says why
};

class WriteResult {
public:
    using Answer = std::expected<std::int64_t, VersionConflict>;

    [[nodiscard]] static WriteResult of(StoreResult<Answer> answer) {
        if (!answer.has_value()) {
            return WriteResult(std::move(answer.error()));
        }
        return of(*answer);
    }
    // The in-memory repository's answer, which is never unavailable.
    [[nodiscard]] static WriteResult of(const Answer& answer) {
        if (!answer.has_value()) {
            return WriteResult(answer.error());
        }
        return WriteResult(*answer);
    }

    [[nodiscard]] WriteKind kind() const noexcept {
        return static_cast<WriteKind>(answer_.index());
    }
    [[nodiscard]] bool accepted() const noexcept { return kind() == WriteKind::Accepted; }

    // REQUIRES: kind() is Accepted.
    [[nodiscard]] std::int64_t version() const { return std::get<std::int64_t>(answer_); }
    // REQUIRES: kind() is Conflict.
    [[nodiscard]] const VersionConflict& conflict() const {
        return std::get<VersionConflict>(answer_);
    }
    // REQUIRES: kind() is Unavailable.
    [[nodiscard]] const std::string& message() const {
        return std::get<StoreUnavailable>(answer_).message;
    }

    // The new version, or the refusal as an ApiError (see api_error).
    [[nodiscard]] std::expected<std::int64_t, api::ApiError> api(
        std::string_view recipient_id) const {
        switch (kind()) {
            case WriteKind::Accepted:
                return version();
            case WriteKind::Conflict:
                return std::unexpected(api_error(conflict(), recipient_id));
            case WriteKind::Unavailable:
                break;
        }
        return std::unexpected(api_error(std::get<StoreUnavailable>(answer_)));
    }

    bool operator==(const WriteResult&) const = default;

private:
    explicit WriteResult(std::int64_t version) : answer_(std::in_place_index<0>, version) {}
    explicit WriteResult(VersionConflict conflict) : answer_(std::in_place_index<1>, conflict) {}
    explicit WriteResult(StoreUnavailable failure)
        : answer_(std::in_place_index<2>, std::move(failure)) {}

    // In the order of WriteKind.
    std::variant<std::int64_t, VersionConflict, StoreUnavailable> answer_;
};

// The read-merge-write loop: reads the record stored for `recipient_id`
// (nothing when there is none), has `merge` make the record to write from it,
// and writes that under the version read. On a conflict it reads and merges
// again, at most `attempts` times in all (at least once). Answers the last
// write's result: Accepted, Unavailable (a read or a write could not be
// answered; no later attempt is made), or Conflict when every attempt lost
// its race. `merge` may run once per attempt; the record it returns is
// written with whatever recipient_id it carries.
template <RecipientStore Store, typename Merge>
    requires std::invocable<Merge&, const std::optional<sync::MergedRecipient>&> &&
             std::convertible_to<
                 std::invoke_result_t<Merge&, const std::optional<sync::MergedRecipient>&>,
                 sync::MergedRecipient>
[[nodiscard]] WriteResult write_merged(Store& store, std::string_view recipient_id, Merge merge,
                                       int attempts = 8) {
    for (int attempt = 1;; ++attempt) {
        StoreResult<std::optional<RecipientBundle>> read =
            store.load_recipient_bundle(recipient_id);
        if (!read.has_value()) {
            return WriteResult::of(std::unexpected(std::move(read.error())));
        }
        std::optional<sync::MergedRecipient> previous;
        if (read->has_value()) {
            previous = std::move((*read)->record);
        }
        const std::int64_t version = previous.has_value() ? previous->version : 0;
        sync::MergedRecipient next = merge(std::as_const(previous));
        WriteResult written = WriteResult::of(store.upsert_recipient(std::move(next), version));
        if (written.kind() != WriteKind::Conflict || attempt >= attempts) {
            return written;
        }
    }
}

}  // namespace service::db
