/*
 * Collects what a test reports on its thread and turns it into one ending. While a TestRecord
 * lives, record_failure and record_skip reach it through a thread-local pointer, and finish joins
 * the failures or hands over the skip reason. Context lines live apart from the record, and
 * with_context appends them to a message, oldest first.
 */
#include "test_state.hpp"

namespace harness::detail {
namespace {

thread_local TestRecord* t_record = nullptr;
// Borrowed pointers: a pushed string must stay alive until its pop_context.
thread_local std::vector<const std::string*> t_context;

// The record separator: no text a test fails with begins with it.
constexpr std::string_view kSkipMark = "\x1eskipped\x1e";

}  // namespace

TestRecord::TestRecord() {
    t_record = this;
}

TestRecord::~TestRecord() {
    // Clears the pointer rather than restoring an earlier one, so a thread holds one record at a
    // time.
    t_record = nullptr;
}

TestEnding TestRecord::finish(std::optional<std::string> failure) {
    // A text equal to the last fatal failure is already in the list: with "a" and fatal "b"
    // recorded, finishing with "b" gives "a\nb", not "a\nb\nb".
    if (failure && !(last_fatal_ && failures_[*last_fatal_] == *failure)) {
        failures_.push_back(std::move(*failure));
    }
    if (failures_.empty()) {
        // A skip reason survives only when nothing failed.
        return {.failure = std::nullopt, .skip_reason = std::move(skip_reason_)};
    }
    std::string joined = std::move(failures_.front());
    for (std::size_t i = 1; i < failures_.size(); ++i) {
        joined += '\n';
        joined += failures_[i];
    }
    return {.failure = std::move(joined), .skip_reason = std::nullopt};
}

void record_failure(std::string message, bool fatal) {
    if (t_record == nullptr) {
        return;
    }
    t_record->failures_.push_back(std::move(message));
    if (fatal) {
        t_record->last_fatal_ = t_record->failures_.size() - 1;
    }
}

void record_skip(std::string reason) {
    // The first reason wins; later ones are dropped.
    if (t_record != nullptr && !t_record->skip_reason_) {
        t_record->skip_reason_ = std::move(reason);
    }
}

std::string with_context(std::string_view message) {
    std::string text(message);
    for (const std::string* line : t_context) {
        text += "\ncontext: ";
        text += *line;
    }
    return text;
}

void push_context(const std::string* text) {
    t_context.push_back(text);
}

void pop_context() {
    t_context.pop_back();
}

std::string skip_message(std::string_view reason) {
    std::string message(kSkipMark);
    message += reason;
    return message;
}

std::optional<std::string> read_skip_message(std::string_view message) {
    if (!message.starts_with(kSkipMark)) {
        return std::nullopt;
    }
    return std::string(message.substr(kSkipMark.size()));
}

}  // namespace harness::detail
