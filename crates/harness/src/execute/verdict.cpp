/*
 * Turns the way a test ended into the status, message, output note and encoded details of its
 * TestResult. A whole ending is first sorted into skipped or not; one that is not skipped goes
 * through the overload taking a plain failure, which asks verdict_on whether the expectation was
 * met. The time limit is a separate step that reads the status, so it has to come after the
 * verdict.
 */
#include "execute/verdict.hpp"

#include <harness/check.hpp>

#include "io/text.hpp"

namespace harness::detail {

Verdict verdict_on(const ExpectedFailure& expected, const std::optional<std::string>& failure,
                   std::string& note) {
    switch (expected.kind) {
        case ExpectedFailure::Kind::None:
            return failure ? Verdict::Failed : Verdict::Passed;
        case ExpectedFailure::Kind::Any:
        case ExpectedFailure::Kind::MessageContains:
            break;
    }
    if (!failure) {
        note = "test did not fail as expected";
        return Verdict::Failed;
    }
    if (expected.kind == ExpectedFailure::Kind::MessageContains &&
        failure->find(expected.text) == std::string::npos) {
        note = "failure message did not contain the expected text\n  failure message: ";
        append_quoted(note, *failure);
        note += "\n    expected text: ";
        append_quoted(note, expected.text);
        return Verdict::Failed;
    }
    return Verdict::Passed;
}

// A note replaces the test's own message in the result, so for an unmet expectation the reader
// gets the reason instead.
void give_verdict(const TestDescriptor& test, std::optional<std::string> failure,
                  TestResult& result) {
    std::string note;
    result.status = verdict_on(test.expected_failure, failure, note);
    if (!note.empty()) {
        result.output += "note: ";
        result.output += note;
        result.failure_message = std::move(note);
    } else if (result.status == Verdict::Failed) {
        result.failure_message = std::move(failure).value_or("");
    }
}

void give_verdict(const TestDescriptor& test, TestEnding ending, TestResult& result) {
    // A skip is settled before the expectation is looked at, so a test expected to fail that skips
    // is ignored, not failed.
    if (ending.skip_reason) {
        result.status = Verdict::Ignored;
        result.skip_reason = std::move(ending.skip_reason);
    } else {
        const bool failed = ending.failure.has_value();
        give_verdict(test, std::move(ending.failure), result);
        // The failures' starts hold only for the message the test gave.
        if (!failed || result.status != Verdict::Failed ||
            test.expected_failure.kind != ExpectedFailure::Kind::None) {
            // On a text mismatch the message is the note, where a start such as 4 would point into
            // the note's own words.
            ending.details.failure_starts.clear();
            ending.details.failure_positions.clear();
        }
    }
    if (!ending.details.failure_starts.empty() || !ending.details.failure_positions.empty() ||
        !ending.details.properties.empty() || !ending.details.skip_position.empty()) {
        result.details = encode_details(ending.details);
    }
}

void enforce_time_limit(const TestDescriptor& test, const TimeThreshold& limit,
                        TestResult& result) {
    // Only a pass can be turned, so an earlier failure keeps its message. The limit itself is
    // already too long: with a critical time of 500 ms, a run of exactly 500 ms fails.
    if (result.status != Verdict::Passed || result.duration < limit.critical) {
        return;
    }
    result.status = Verdict::Failed;
    result.time_limit_exceeded = true;
    result.failure_message = "test ran for " + seconds(result.duration, 3) +
                             "s, past its critical time of " +
                             std::to_string(limit.critical.count()) + "ms (" +
                             std::string(time_variable(test.kind)) + ")";
    result.output += "note: " + result.failure_message;
}

}  // namespace harness::detail
