/*
 * Maps a kind of test to its time limits and to the environment variable that sets them, and turns
 * such a variable's text into a pair of limits. The header's time_limits_from gets a name from
 * time_variable, looks it up and passes name and text to parse_threshold, which needs the name
 * only for its error messages. The first text refused there ends the whole reading with its
 * message.
 */
#include "settings/time_limits.hpp"

#include <charconv>
#include <cstdint>

namespace harness::detail {

const TimeThreshold& TimeLimits::of(TestKind kind) const {
    switch (kind) {
        case TestKind::Integration:
            return integration;
        case TestKind::Doc:
            return doc;
        case TestKind::Unit:
        case TestKind::Other:
            break;
    }
    return unit;
}

std::string_view time_variable(TestKind kind) {
    switch (kind) {
        case TestKind::Integration:
            return "SERVICE_TEST_TIME_INTEGRATION";
        case TestKind::Doc:
            return "SERVICE_TEST_TIME_DOCTEST";
        case TestKind::Unit:
        case TestKind::Other:
            break;
    }
    return "SERVICE_TEST_TIME_UNIT";
}

std::expected<TimeThreshold, std::string> parse_threshold(std::string_view variable,
                                                          std::string_view value) {
    const auto refuse = [&] {
        return std::unexpected(std::string(variable) +
                               " must be WARN_MS,CRITICAL_MS with the warning time not above the "
                               "critical one (was " +
                               std::string(value) + ")");
    };
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        return refuse();
    }
    // from_chars skips no spaces and stops at the first character that is no digit, so `stop` must
    // reach the end: "50,100,7" splits at its first comma and is refused for "100,7". It would
    // accept a minus sign, hence the test for one. The test for empty text comes before front(),
    // which needs a character.
    const auto millis = [](std::string_view digits) -> std::optional<std::int64_t> {
        std::int64_t number = 0;
        const char* const end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, number);
        if (digits.empty() || digits.front() == '-' || error != std::errc{} || stop != end) {
            return std::nullopt;
        }
        return number;
    };
    const auto warn = millis(value.substr(0, comma));
    const auto critical = millis(value.substr(comma + 1));
    if (!warn || !critical || *warn > *critical) {
        return refuse();
    }
    // The warning time is not above the critical one by now, so this one test bounds both.
    if (*critical > kLongestLimit.count()) {
        return std::unexpected(std::string(variable) +
                               " must be WARN_MS,CRITICAL_MS with times of at most " +
                               std::to_string(kLongestLimit.count()) +
                               " ms, which the clock can hold (was " + std::string(value) + ")");
    }
    return TimeThreshold{std::chrono::milliseconds(*warn), std::chrono::milliseconds(*critical)};
}

}  // namespace harness::detail
