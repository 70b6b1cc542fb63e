#pragma once

// What the stores answer alike, each rule written once: the state of a
// batch and how a failure inside it ends it, stored data that does not
// decode, a schema newer than the program, and a version with no
// successor. Not installed: only the stores (and the repository, for the
// last) use it.

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <service/db/recipient_store.hpp>

namespace service::db::detail {

// The largest version, which no write can follow.
inline constexpr std::int64_t kMaxVersion = std::numeric_limits<std::int64_t>::max();

// What a read says of stored bytes it cannot decode, after its context.
inline constexpr std::string_view kCorrupt = "stored data does not decode";

// A write on the largest version: thrown before anything changed.
[[noreturn]] inline void throw_version_overflow() {
    throw std::overflow_error("recipient version would overflow; the write was abandoned");
}

// Why a store refuses a database whose schema is `found`, newer than the
// program's `ours`.
[[nodiscard]] inline std::string schema_too_new(std::int64_t found, std::int64_t ours) {
    return "schema version " + std::to_string(found) + " is newer than this program's " +
           std::to_string(ours) + "; refusing to open";
}

// The batch open on a store's connection, if one is. The first failure
// inside it rolls the whole batch back; from then on every operation and
// the commit answer with that failure until the batch is ended (committed
// or abandoned). The store keeps the transaction; this keeps what the
// store must answer.
class BatchState {
public:
    [[nodiscard]] bool open() const noexcept { return open_; }

    // A batch began.
    void begin() noexcept {
        open_ = true;
        failure_.reset();
    }

    // The answer of every operation inside a batch that an earlier failure
    // rolled back; nothing while the batch stands, or outside one.
    [[nodiscard]] std::optional<StoreUnavailable> refusal() const {
        if (!open_ || !failure_.has_value()) {
            return std::nullopt;
        }
        return StoreUnavailable{.message = std::string(kRolledBack) + *failure_};
    }

    // `failure`, as an operation answers it. The first inside an open batch
    // rolls the batch back with `roll_back()` first: the failed statement
    // may have ended the transaction already.
    template <std::invocable RollBack>
    [[nodiscard]] StoreUnavailable fail(StoreUnavailable failure, RollBack&& roll_back) {
        if (open_ && !failure_.has_value()) {
            std::forward<RollBack>(roll_back)();
            failure_ = failure.message;
        }
        return failure;
    }

    // Before a commit: the refusal, which also ends the batch, when an
    // earlier failure rolled it back, so there is nothing to commit.
    [[nodiscard]] StoreResult<void> before_commit() {
        std::optional<StoreUnavailable> refused = refusal();
        if (refused.has_value()) {
            end();
            return std::unexpected(std::move(*refused));
        }
        return {};
    }

    // Rolls the open batch back with `roll_back()` and ends it; does nothing
    // without one.
    template <std::invocable RollBack>
    void abandon(RollBack&& roll_back) noexcept {
        if (!open_) {
            return;
        }
        std::forward<RollBack>(roll_back)();
        end();
    }

    // The batch is over, whatever became of it.
    void end() noexcept {
        open_ = false;
        failure_.reset();
    }

private:
    static constexpr std::string_view kRolledBack =
        "the batch was rolled back after an earlier failure: ";

    bool open_ = false;
    // What rolled the open batch back.
    std::optional<std::string> failure_;
};

}  // namespace service::db::detail
