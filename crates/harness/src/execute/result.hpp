#pragma once

// How one test ended, as the in-process and the isolating execution produce
// it and every listener reads it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace harness::detail {

enum class Verdict : std::uint8_t { Passed, Failed, Ignored };

struct TestResult {
    Verdict status = Verdict::Passed;
    // What the test wrote while it was captured, followed by any note the
    // harness added (such as a failure that was expected but did not come).
    std::string output;
    // Why a failed test failed, in one message: its failed check, its
    // returned failure, the note the harness added, or how its process ended.
    std::string failure_message;
    // Ignored because the test ended itself so (harness::skip): its reason.
    std::optional<std::string> skip_reason;
    // Where each failure of the message begins and what the test recorded
    // about itself, encoded (result_details.hpp); empty for neither.
    std::string details;
    // Failed only because it ran past its critical time (--ensure-time).
    bool time_limit_exceeded = false;
    std::chrono::nanoseconds duration{};
};

}  // namespace harness::detail
