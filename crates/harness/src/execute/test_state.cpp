#include "execute/test_state.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <harness/front_end.hpp>

namespace harness::detail {
namespace {

thread_local TestRecord* t_record = nullptr;
thread_local std::vector<const std::string*> t_context;

// Failures on threads that run no test: a thread a test started. Which test
// started it cannot be told, so each test running meanwhile fails with them;
// none is lost. Rare, so a lock; a test itself reads only the count.
// A failure no record takes (none ran at the time) fails the run instead,
// once the tests have ended: g_stray_taken says which were taken, and
// g_stray_threads names the thread of each, as the system knows it (a thread
// a test started carries the name of the thread that started it).
std::mutex g_strays_mutex;
std::vector<std::string> g_strays;           // guarded by g_strays_mutex
std::vector<bool> g_stray_taken;             // guarded by g_strays_mutex
std::vector<std::string> g_stray_threads;    // guarded by g_strays_mutex
std::vector<std::string> g_stray_positions;  // guarded by g_strays_mutex
std::size_t g_strays_reported = 0;           // guarded by g_strays_mutex
std::atomic<std::size_t> g_stray_count{0};
// Failures of the run that are no test's (record_run_failure).
std::vector<std::string> g_run_failures;  // guarded by g_strays_mutex

constexpr std::string_view kStrayPrefix = "a check failed on another thread while this test ran:\n";

std::string thread_name() {
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) {
        return {};
    }
    return name;
}

}  // namespace

TestRecord::TestRecord() : strays_seen_(g_stray_count.load(std::memory_order_acquire)) {
    t_record = this;
}

TestRecord::~TestRecord() {
    t_record = nullptr;
}

TestEnding TestRecord::finish(std::optional<std::string> failure) {
    if (failure && !(last_fatal_ && failures_[*last_fatal_] == *failure)) {
        failures_.push_back(std::move(*failure));
    }
    if (const std::size_t strays = g_stray_count.load(std::memory_order_acquire);
        strays != strays_seen_) {
        const std::lock_guard lock(g_strays_mutex);
        for (std::size_t i = strays_seen_; i < strays; ++i) {
            failures_.push_back(std::string(kStrayPrefix) + g_strays[i]);
            positions_.resize(failures_.size() - 1);
            positions_.push_back(g_stray_positions[i]);
            g_stray_taken[i] = true;
        }
        strays_seen_ = strays;
    }
    ResultDetails details{.failure_starts = {},
                          .properties = std::move(properties_),
                          .failure_positions = {},
                          .skip_position = {},
                          .skip_after_failure = {}};
    if (skip_reason_) {
        details.skip_position = std::move(skip_position_);
    }
    if (failures_.empty()) {
        return {.failure = std::nullopt,
                .skip_reason = std::move(skip_reason_),
                .details = std::move(details)};
    }
    if (skip_reason_) {
        details.skip_after_failure = std::move(*skip_reason_);
    }
    // Failures added here were reported nowhere.
    positions_.resize(failures_.size());
    if (std::ranges::any_of(positions_, [](const std::string& p) { return !p.empty(); })) {
        details.failure_positions = std::move(positions_);
    }
    std::string joined = std::move(failures_.front());
    for (std::size_t i = 1; i < failures_.size(); ++i) {
        joined += '\n';
        details.failure_starts.push_back(joined.size());
        joined += failures_[i];
    }
    return {
        .failure = std::move(joined), .skip_reason = std::nullopt, .details = std::move(details)};
}

void record_failure(std::string message, bool fatal) {
    record_failure_at(std::move(message), fatal, {});
}

void record_failure_at(std::string message, bool fatal, std::string position) {
    if (t_record == nullptr) {
        std::string thread = thread_name();
        const std::lock_guard lock(g_strays_mutex);
        g_strays.push_back(std::move(message));
        g_stray_taken.push_back(false);
        g_stray_threads.push_back(std::move(thread));
        g_stray_positions.push_back(std::move(position));
        g_stray_count.store(g_strays.size(), std::memory_order_release);
        return;
    }
    t_record->failures_.push_back(std::move(message));
    t_record->positions_.resize(t_record->failures_.size() - 1);
    t_record->positions_.push_back(std::move(position));
    if (fatal) {
        t_record->last_fatal_ = t_record->failures_.size() - 1;
    }
}

void record_run_failure(std::string message) {
    const std::lock_guard lock(g_strays_mutex);
    g_run_failures.push_back(std::move(message));
}

std::vector<std::string> take_failures_outside_tests() {
    std::vector<std::string> failures;
    const std::lock_guard lock(g_strays_mutex);
    for (std::size_t i = g_strays_reported; i < g_strays.size(); ++i) {
        if (!g_stray_taken[i]) {
            std::string where = "a check failed while no test ran, on ";
            if (g_stray_threads[i].empty()) {
                where += "a thread without a name";
            } else {
                where += "a thread named \"" + g_stray_threads[i] + '"';
            }
            failures.push_back(where + ":\n" + g_strays[i]);
        }
    }
    g_strays_reported = g_strays.size();
    for (std::string& failure : g_run_failures) {
        failures.push_back(std::move(failure));
    }
    g_run_failures.clear();
    return failures;
}

void record_skip(std::string reason) {
    if (t_record != nullptr && !t_record->skip_reason_) {
        t_record->skip_reason_ = std::move(reason);
    }
}

void record_skip_position(std::string position) {
    if (t_record != nullptr && t_record->skip_position_.empty()) {
        t_record->skip_position_ = std::move(position);
    }
}

void record_property(std::string_view key, std::string_view value) {
    if (t_record == nullptr) {
        return;
    }
    auto& properties = t_record->properties_;
    for (auto& [known, known_value] : properties) {
        if (known == key) {
            known_value = value;
            return;
        }
    }
    properties.emplace_back(key, value);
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

}  // namespace harness::detail
