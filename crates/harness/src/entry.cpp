// The harness entry, compiled once per build variant: the only source that
// reads the build's options, so the rest of the harness is the same library
// in every variant.

#include "run_main.hpp"

#ifndef HARNESS_PERMIT_UNSTABLE
#define HARNESS_PERMIT_UNSTABLE 0
#endif
#ifndef HARNESS_ISOLATE
#define HARNESS_ISOLATE 0
#endif

namespace harness {

int test_main_static(int argc, char** argv, std::span<const TestDescriptor* const> tests,
                     const Settings& settings) {
    return detail::run_main(
        argc, argv, tests, settings,
        {.permit_unstable = HARNESS_PERMIT_UNSTABLE != 0, .isolate = HARNESS_ISOLATE != 0});
}

}  // namespace harness
