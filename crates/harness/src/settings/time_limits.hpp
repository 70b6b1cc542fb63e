#pragma once

// Warning and critical execution times per kind of test, for --report-time
// and --ensure-time.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <harness/descriptor.hpp>

namespace harness::detail {

// The longest time limit: half of what the clock holds in nanoseconds, so
// that a deadline, now plus a limit, cannot overflow on a machine up for
// less than a century.
inline constexpr std::chrono::milliseconds kLongestLimit =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max() / 2);

struct TimeThreshold {
    std::chrono::milliseconds warn;
    std::chrono::milliseconds critical;
};

struct TimeLimits {
    TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeThreshold doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // Tests of the kind "other" are held to the unit limits.
    [[nodiscard]] const TimeThreshold& of(TestKind kind) const;
};

// The environment variable that sets the limits of `kind`.
[[nodiscard]] std::string_view time_variable(TestKind kind);

// The defaults above, each replaced by its environment variable when set:
// SERVICE_TEST_TIME_UNIT, SERVICE_TEST_TIME_INTEGRATION and
// SERVICE_TEST_TIME_DOCTEST, each "WARN_MS,CRITICAL_MS" with the warning time
// not above the critical one. `lookup` reads one variable.
template <class Lookup>
[[nodiscard]] std::expected<TimeLimits, std::string> time_limits_from(const Lookup& lookup);

[[nodiscard]] std::expected<TimeThreshold, std::string> parse_threshold(std::string_view variable,
                                                                        std::string_view value);

template <class Lookup>
std::expected<TimeLimits, std::string> time_limits_from(const Lookup& lookup) {
    TimeLimits limits;
    for (const TestKind kind : {TestKind::Unit, TestKind::Integration, TestKind::Doc}) {
        const std::string_view variable = time_variable(kind);
        if (const std::optional<std::string_view> value = lookup(variable)) {
            auto threshold = parse_threshold(variable, *value);
            if (!threshold) {
                return std::unexpected(std::move(threshold.error()));
            }
            (kind == TestKind::Unit          ? limits.unit
             : kind == TestKind::Integration ? limits.integration
                                             : limits.doc) = *threshold;
        }
    }
    return limits;
}

}  // namespace harness::detail
