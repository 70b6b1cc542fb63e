#pragma once

// What the test on the calling thread has said about itself while it ran,
// beyond its name: the failures recorded so far, a skip it asked for, and the
// context lines of the scopes it is in. Execution opens a TestRecord around
// the test function and reads the test's ending from it, so a failure counts
// even when the test swallowed the unwinding that carried it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "execute/result_details.hpp"

namespace harness::detail {

// Thrown by harness::skip. Deliberately not a std::exception, like
// CheckFailed, so a test that catches std::exception cannot swallow it.
struct SkipRequested {};

// How a test function ended, as the verdict reads it.
struct TestEnding {
    // Why it failed, every recorded failure in order; nullopt when it did not.
    std::optional<std::string> failure;
    // Set when it ended itself as ignored and recorded no failure first; the
    // reason may be empty.
    std::optional<std::string> skip_reason;
    // Where each failure of `failure` begins, and the properties recorded.
    ResultDetails details;
};

// The record of the test that runs on the calling thread, for as long as the
// object lives. Records do not nest: a test's record is the only one on its
// thread. Not movable; lives on the stack of the thread that runs the test.
class TestRecord {
public:
    TestRecord();
    ~TestRecord();
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    // The ending of a test whose function ended with `failure` (nullopt when
    // it completed): the recorded failures, followed by `failure` unless it
    // is the fatal failure recorded last, which a failed check both records
    // and carries. With no failure at all, the skip asked for, if any.
    [[nodiscard]] TestEnding finish(std::optional<std::string> failure);

private:
    friend void record_failure(std::string message, bool fatal);
    // The same, reported at `position` ("FILE:LINE"), which GoogleTest's
    // documents show with the failure.
    void record_failure_at(std::string message, bool fatal, std::string position);
    friend void record_failure_at(std::string message, bool fatal, std::string position);
    friend void record_skip(std::string reason);
    friend void record_skip_position(std::string position);
    friend void record_property(std::string_view key, std::string_view value);

    std::vector<std::string> failures_;
    // Where each of failures_ was reported; empty for one reported nowhere.
    std::vector<std::string> positions_;
    // How many failures of threads that run no test were known when this
    // record began or last looked; the later ones fail this test too.
    std::size_t strays_seen_;
    // Where in failures_ the last fatal failure stands.
    std::optional<std::size_t> last_fatal_;
    std::optional<std::string> skip_reason_;
    std::string skip_position_;
    std::vector<std::pair<std::string, std::string>> properties_;
};

// Adds a failure to the calling thread's record. On a thread without one (a
// thread the test started), it is added to every record finished from now
// on that had begun before it. `fatal`: the check also unwinds with this
// message.
void record_failure(std::string message, bool fatal);
// The same, reported at `position` ("FILE:LINE"), which GoogleTest's
// documents show with the failure.
void record_failure_at(std::string message, bool fatal, std::string position);

// The failures recorded on threads without a record that no record took,
// because none had begun before and finished after (the check failed before
// the first test, between two or after the last), each saying so and naming
// its thread; each once. Call once the tests have ended: a record finished
// later would have taken some. Then those of record_run_failure
// (<harness/front_end.hpp>), which no record takes.
[[nodiscard]] std::vector<std::string> take_failures_outside_tests();

// Notes that the calling thread's test asked to end as ignored.
void record_skip(std::string reason);

// Notes where ("FILE:LINE") the calling thread's test asks to be skipped,
// which its ending carries with the skip; the first given counts, and
// nothing on a thread without a record.
void record_skip_position(std::string position);

// Records a key and value about the calling thread's test (a key recorded
// again takes the later value); nothing on a thread without a record.
void record_property(std::string_view key, std::string_view value);

// `message` followed by one "context: TEXT" line per open context scope on
// the calling thread, outermost first; `message` itself when none is open.
[[nodiscard]] std::string with_context(std::string_view message);

// The context scopes of the calling thread, innermost last. A scope pushes
// its text on construction and pops it on destruction, so they nest.
void push_context(const std::string* text);
void pop_context();

}  // namespace harness::detail
