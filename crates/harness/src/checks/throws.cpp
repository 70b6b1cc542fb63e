// The throws checks' out-of-line parts: running the expression, and the
// message of a check that did not hold.

#include <harness/check.hpp>

#include "execute/caught.hpp"

namespace harness::detail {

Thrown run_catching(void (*body)(void*), void* context, bool (*matches)()) {
    // Carries the matcher in and the result out through the single void pointer, since the handler
    // below cannot capture.
    struct Caught {
        bool (*matches)();
        Thrown thrown;
    } caught{.matches = matches, .thrown = {}};
    run_catching_all_else(
        body, context,
        [](void* out) {
            auto& into = *static_cast<Caught*>(out);
            // The matcher takes no argument, so it can only examine the exception being handled;
            // it must be called here, before the handler ends, as must the description.
            into.thrown = {.threw = true,
                           .matched = into.matches(),
                           .description = current_exception_description()};
        },
        &caught);
    return caught.thrown;
}

bool check_throws(Severity severity, Throws expectation, const Thrown& thrown,
                  std::string_view expression_text, std::string_view type_text,
                  std::source_location where) {
    // Any and Type both rely on the matcher's answer, so a Type check fails on an exception of
    // another type as well as on none. Nothing ignores that answer and looks only at whether
    // something was thrown.
    const bool held = expectation == Throws::Nothing ? !thrown.threw : thrown.matched;
    if (held) [[likely]] {
        return true;
    }
    std::string message = "assertion failed: ";
    message += expression_text;
    switch (expectation) {
        case Throws::Any:
            message += " throws an exception";
            break;
        case Throws::Type:
            message.append(" throws ").append(type_text);
            break;
        case Throws::Nothing:
            message += " throws nothing";
            break;
    }
    message += thrown.threw ? "\n  it threw " + thrown.description : "\n  it threw nothing";
    report_failure(severity, message, where);
    return false;
}

}  // namespace harness::detail
