/*
 * Decides whether two floating-point values are close enough, either by an absolute tolerance or
 * by counting the representable values between them. Each check returns true at once when it
 * holds. Otherwise it builds a message from the expressions' texts and the rendered values, passes
 * it to report_failure with the caller's severity, and returns false if that call comes back.
 */
#include <bit>
#include <cmath>
#include <string>

#include <harness/approx.hpp>
#include <harness/render.hpp>

namespace harness::detail {
namespace {

// The value's place on a line where neighbouring floating values are
// neighbouring integers: -0.0 and 0.0 meet at 0.
template <class Unsigned, class Floating>
Unsigned ordered(Floating value) {
    const auto bits = std::bit_cast<Unsigned>(value);
    constexpr Unsigned kSign = Unsigned(1) << (sizeof(Unsigned) * 8 - 1);
    // For a float, both zeros land on 0x80000000, 1.0f (bits 0x3f800000) on 0xbf800000, and the
    // smallest negative value on 0x7fffffff, so order is kept across zero.
    return (bits & kSign) != 0 ? kSign - (bits & ~kSign) : kSign + bits;
}

template <class Unsigned, class Floating>
std::uint64_t ulps_between(Floating left, Floating right) {
    const Unsigned a = ordered<Unsigned>(left);
    const Unsigned b = ordered<Unsigned>(right);
    // Subtracts the smaller from the larger, since an unsigned difference would wrap round.
    return a > b ? a - b : b - a;
}

std::string values_message(std::string_view claim, std::string_view left_text,
                           std::string_view right_text, const std::string& left,
                           const std::string& right) {
    // The claim must bring its own spaces, because the texts are joined to it directly.
    std::string message = "assertion failed: ";
    message.append(left_text).append(claim).append(right_text);
    message.append("\n  left: ").append(left).append("\n right: ").append(right);
    return message;
}

template <class Unsigned, class Floating>
bool check_ulps_of(Severity severity, Floating left, Floating right, std::string_view left_text,
                   std::string_view right_text, std::source_location where) {
    // A NaN's bits would also map to a place on the line, so NaNs are kept out before any distance
    // is taken.
    const bool comparable = !std::isnan(left) && !std::isnan(right);
    const std::uint64_t ulps = comparable ? ulps_between<Unsigned>(left, right) : 0;
    if (comparable && ulps <= kMaxUlps) [[likely]] {
        return true;
    }
    const std::string within =
        " is within " + std::to_string(kMaxUlps) + " units in the last place of ";
    std::string message =
        values_message(within, left_text, right_text, render(left), render(right));
    message += "\n  difference: ";
    message += render(std::abs(left - right));
    // With a NaN the count is just a placeholder 0, so it is left out of the message.
    if (comparable) {
        message += ", " + std::to_string(ulps) + " units in the last place";
    }
    report_failure(severity, message, where);
    return false;
}

}  // namespace

bool check_near(Severity severity, double left, double right, double tolerance,
                std::string_view left_text, std::string_view right_text,
                std::string_view tolerance_text, std::source_location where) {
    const double difference = std::abs(left - right);
    // The bound is inclusive: 1.0 and 1.5 pass with tolerance 0.5. A NaN operand makes the
    // comparison false and so fails.
    if (difference <= tolerance) [[likely]] {
        return true;
    }
    std::string claim = " is within ";
    claim.append(tolerance_text).append(" of ");
    std::string message = values_message(claim, left_text, right_text, render(left), render(right));
    message.append("\n  difference: ").append(render(difference));
    message.append(", more than the tolerance ").append(render(tolerance));
    report_failure(severity, message, where);
    return false;
}

bool check_ulps(Severity severity, double left, double right, std::string_view left_text,
                std::string_view right_text, std::source_location where) {
    // The integer must be exactly as wide as the floating type, or the bit_cast does not compile.
    return check_ulps_of<std::uint64_t>(severity, left, right, left_text, right_text, where);
}

bool check_ulps(Severity severity, float left, float right, std::string_view left_text,
                std::string_view right_text, std::source_location where) {
    return check_ulps_of<std::uint32_t>(severity, left, right, left_text, right_text, where);
}

}  // namespace harness::detail
