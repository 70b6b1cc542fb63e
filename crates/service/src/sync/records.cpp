/*
 * Compares optional texts by presence, then byte for byte, and lends views that last only as long
 * as the owning string.
 */
#include <service/sync/records.hpp>

namespace service::sync {

bool same_text(std::optional<std::string_view> lhs, std::optional<std::string_view> rhs) noexcept {
    if (lhs.has_value() != rhs.has_value()) {
        return false;
    }
    // Presence matches here, so *rhs is reached only when both hold text.
    return !lhs.has_value() || *lhs == *rhs;
}

std::optional<std::string_view> as_view(const std::optional<std::string>& text) noexcept {
    if (!text.has_value()) {
        return std::nullopt;
    }
    return std::string_view(*text);
}

}  // namespace service::sync
