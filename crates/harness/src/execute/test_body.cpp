// What harness.hpp offers a running test besides the checks: its name, a
// skip, and the outcome of a body that returns a status.

#include <harness/front_end.hpp>
#include <harness/harness.hpp>

#include "events/suite_failure.hpp"
#include "execute/failure.hpp"
#include "execute/test_state.hpp"

namespace harness {

void skip(std::string_view reason) {
    detail::record_skip(std::string(reason));
    throw detail::SkipRequested{};
}

std::string_view current_test_name() {
    return detail::current_test_name();
}

void detail::record_test_property(std::string_view key, std::string_view value) {
    record_property(key, value);
}

void detail::record_skip_at(std::string_view position) {
    record_skip_position(std::string(position));
}

void detail::record_suite_failure(std::string_view suite, bool set_up, std::string_view failures) {
    record_run_failure(suite_failure_text(suite, set_up, failures));
}

TestOutcome detail::termination_outcome(int status_code) {
    if (status_code == 0) {
        return {};
    }
    return std::unexpected("the test returned a termination value with a non-zero status code (" +
                           std::to_string(status_code) + ") which indicates a failure");
}

}  // namespace harness
