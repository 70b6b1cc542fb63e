/*
 * Writes the text for a failed suite set-up or tear-down and reads the suite's name back out of
 * it. Both directions share the same two wordings, so a change to one carries over to the other.
 * The name must hold no newline, because only the first line is read back.
 */
#include "events/suite_failure.hpp"

#include <array>

namespace harness::detail {
namespace {

struct Wording {
    std::string_view before;
    std::string_view after;
};

constexpr Wording kSetUp{"the set-up of the suite ", " failed, and its tests skip:"};
constexpr Wording kTearDown{"the tear-down of the suite ", " failed:"};

}  // namespace

std::string suite_failure_text(std::string_view suite, bool set_up, std::string_view failures) {
    const Wording& words = set_up ? kSetUp : kTearDown;
    std::string text(words.before);
    text += suite;
    text += words.after;
    if (!failures.empty()) {
        text += '\n';
        text += failures;
    }
    return text;
}

std::optional<std::string_view> failed_suite_of(std::string_view failure) {
    const std::string_view first = failure.substr(0, failure.find('\n'));
    for (const Wording& words : std::array{kSetUp, kTearDown}) {
        // The strict comparison rejects an empty name. For "the tear-down of the suite S failed:"
        // the fixed parts take 27 and 8 characters, and 36 exceeds 35, leaving "S".
        if (first.size() > words.before.size() + words.after.size() &&
            first.starts_with(words.before) && first.ends_with(words.after)) {
            return first.substr(words.before.size(),
                                first.size() - words.before.size() - words.after.size());
        }
    }
    return std::nullopt;
}

}  // namespace harness::detail
