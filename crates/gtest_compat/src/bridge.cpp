// What the front end's headers ask of the harness, behind plain
// declarations: a suite compiles those headers in its own C++, this file in
// the harness's.

#include "bridge.hpp"

#include <gtest/gtest.h>

#include <harness/check.hpp>
#include <harness/death.hpp>

namespace testing::internal {

// Keeps a harness context alive for exactly as long as the object exists, so a heap instance can
// span the two separate calls OpenTrace and CloseTrace.
class TraceScope {
public:
    explicit TraceScope(const std::string& text) : context_(text) {}

private:
    ::harness::Context context_;
};

// The caller owns the result and must pass it to CloseTrace exactly once, since nothing here keeps
// another pointer to it.
TraceScope* OpenTrace(const char* file, int line, const Message& message) {
    return new TraceScope(TraceText(file, line, message));
}

void CloseTrace(TraceScope* scope) noexcept {
    delete scope;
}

ThrownOutcome RunCatching(void (*body)(void*), void* context, bool (*matches)()) {
    const ::harness::detail::Thrown thrown =
        ::harness::detail::run_catching(body, context, matches);
    return {thrown.threw, thrown.matched};
}

namespace {

::harness::Death HarnessDeath(const DeathExpectation& death) {
    // death.value is read only for Signal and ExitStatus. Any leaves the switch and accepts
    // whatever dies() does, as would a kind outside the enumerators.
    switch (death.kind) {
        case DeathExpectation::Kind::Signal:
            return ::harness::killed_by(death.value);
        case DeathExpectation::Kind::ExitStatus:
            return ::harness::exits_with(death.value);
        case DeathExpectation::Kind::Any:
            break;
    }
    return ::harness::dies();
}

}  // namespace

// True means the expectation failed, not that the body died. *failure is written only then, so on
// false it keeps its earlier contents.
bool DeathFailureOf(void (*body)(void*), void* context, const DeathExpectation& death,
                    TextView pattern, const char* statement_text, std::string* failure) {
    auto message = ::harness::detail::death_failure_message(
        body, context, HarnessDeath(death), std::string_view(pattern),
        ::harness::detail::PatternSyntax::PosixExtended, statement_text);
    if (!message) {
        return false;
    }
    *failure = std::move(*message);
    return true;
}

}  // namespace testing::internal
