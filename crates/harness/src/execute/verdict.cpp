#include "execute/verdict.hpp"

#include <harness/check.hpp>

#include "io/text.hpp"

namespace harness::detail {

Status judge(const ExpectedFailure& expected, const std::optional<std::string>& failure,
             std::string& note) {
    switch (expected.kind) {
        case ExpectedFailure::Kind::None:
            return failure ? Status::Failed : Status::Passed;
        case ExpectedFailure::Kind::Any:
        case ExpectedFailure::Kind::MessageContains:
            break;
    }
    if (!failure) {
        note = "test did not fail as expected";
        return Status::Failed;
    }
    if (expected.kind == ExpectedFailure::Kind::MessageContains &&
        failure->find(expected.text) == std::string::npos) {
        note = "failure message did not contain the expected text\n  failure message: ";
        harness::append_quoted(note, *failure);
        note += "\n    expected text: ";
        harness::append_quoted(note, expected.text);
        return Status::Failed;
    }
    return Status::Passed;
}

void conclude(const TestDescriptor& test, std::optional<std::string> failure, TestResult& result) {
    std::string note;
    result.status = judge(test.expected_failure, failure, note);
    if (!note.empty()) {
        result.output += "note: ";
        result.output += note;
        result.failure_message = std::move(note);
    } else if (result.status == Status::Failed) {
        result.failure_message = std::move(failure).value_or("");
    }
}

void conclude(const TestDescriptor& test, TestEnding ending, TestResult& result) {
    if (ending.skip_reason) {
        result.status = Status::Ignored;
        result.skip_reason = std::move(ending.skip_reason);
        return;
    }
    conclude(test, std::move(ending.failure), result);
}

void enforce_time_limit(const TestDescriptor& test, const TimeThreshold& limit,
                        TestResult& result) {
    if (result.status != Status::Passed || result.duration < limit.critical) {
        return;
    }
    result.status = Status::Failed;
    result.time_limit_exceeded = true;
    result.failure_message = "test ran for " + seconds(result.duration, 3) +
                             "s, past its critical time of " +
                             std::to_string(limit.critical.count()) + "ms (" +
                             std::string(time_variable(test.kind)) + ")";
    result.output += "note: " + result.failure_message;
}

}  // namespace harness::detail
