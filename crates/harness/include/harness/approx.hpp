#pragma once

// Checks of floating values that allow for rounding:
//
//     HARNESS_CHECK_NEAR(mean(samples), 2.5, 1e-9);  // |left - right| <= 1e-9
//     HARNESS_CHECK_DOUBLE_EQ(0.1 + 0.2, 0.3);       // at most 4 units in the last place
//     HARNESS_EXPECT_FLOAT_EQ(ratio, 0.75f);
//
// A failure shows both expressions, both values in the shortest form that
// reads back as the same value, and their difference: the absolute
// difference beside the tolerance, or the number of units in the last place
// between them. NaN is near nothing, itself included. The HARNESS_EXPECT
// forms are the non-fatal ones.

#include <cstdint>
#include <source_location>
#include <string_view>

#include <harness/check.hpp>

namespace harness {

// Units in the last place that *_EQ allows between two values.
inline constexpr std::uint64_t kMaxUlps = 4;

namespace detail {

bool check_near(Severity severity, double left, double right, double tolerance,
                std::string_view left_text, std::string_view right_text,
                std::string_view tolerance_text, std::source_location where);

bool check_ulps(Severity severity, double left, double right, std::string_view left_text,
                std::string_view right_text, std::source_location where);
bool check_ulps(Severity severity, float left, float right, std::string_view left_text,
                std::string_view right_text, std::source_location where);

}  // namespace detail
}  // namespace harness

// The texts come from the outermost macro, so they are as written.
#define HARNESS_DETAIL_NEAR(severity, left, right, tolerance, ...)                       \
    ::harness::detail::check_near(::harness::detail::Severity::severity,                 \
                                  static_cast<double>(left), static_cast<double>(right), \
                                  static_cast<double>(tolerance), __VA_ARGS__,           \
                                  std::source_location::current())
#define HARNESS_DETAIL_ULPS(severity, type, left, right, ...)                                     \
    ::harness::detail::check_ulps(::harness::detail::Severity::severity, static_cast<type>(left), \
                                  static_cast<type>(right), __VA_ARGS__,                          \
                                  std::source_location::current())

#define HARNESS_CHECK_NEAR(left, right, tolerance) \
    HARNESS_DETAIL_NEAR(Fatal, left, right, tolerance, #left, #right, #tolerance)
#define HARNESS_EXPECT_NEAR(left, right, tolerance) \
    HARNESS_DETAIL_NEAR(NonFatal, left, right, tolerance, #left, #right, #tolerance)
#define HARNESS_CHECK_DOUBLE_EQ(left, right) \
    HARNESS_DETAIL_ULPS(Fatal, double, left, right, #left, #right)
#define HARNESS_EXPECT_DOUBLE_EQ(left, right) \
    HARNESS_DETAIL_ULPS(NonFatal, double, left, right, #left, #right)
#define HARNESS_CHECK_FLOAT_EQ(left, right) \
    HARNESS_DETAIL_ULPS(Fatal, float, left, right, #left, #right)
#define HARNESS_EXPECT_FLOAT_EQ(left, right) \
    HARNESS_DETAIL_ULPS(NonFatal, float, left, right, #left, #right)
