// The harness entry, compiled once per build variant: the only source that
// reads the build's options, so the rest of the harness is the same library
// in every variant.

#include <iostream>

#include <harness/front_end.hpp>

#include "authoring/test_table.hpp"
#include "process/ending.hpp"
#include "session/run_main.hpp"

#ifndef HARNESS_PERMIT_UNSTABLE
#define HARNESS_PERMIT_UNSTABLE 0
#endif
#ifndef HARNESS_ISOLATE
#define HARNESS_ISOLATE 0
#endif

namespace harness {
namespace {

constexpr detail::BuildOptions kBuild{.permit_unstable = HARNESS_PERMIT_UNSTABLE != 0,
                                      .isolate = HARNESS_ISOLATE != 0};

// The registered tests and those of `tests`, run as `program` reads its
// command line.
int run_all(int argc, char** argv, std::span<const TestDescriptor* const> tests,
            const Settings& settings, detail::Program program) {
    const auto all = detail::tests_to_run(tests);
    if (!all) {
        std::cout.flush();
        std::cerr << "error: " << all.error() << '\n' << std::flush;
        return detail::kFailureExitStatus;
    }
    return detail::run_main(argc, argv, *all, settings, kBuild, program, detail::NameCheck::Done)
        .status;
}

}  // namespace

int test_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
              const Settings& settings) {
    return run_all(argc, argv, tests, settings, detail::Program::Native);
}

int front_end_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
                   const Settings& settings) {
    return run_all(argc, argv, tests, settings, detail::Program::FrontEnd);
}

int test_main_static(int argc, char** argv, std::span<const TestDescriptor* const> tests,
                     const Settings& settings) {
    const detail::Exit exit = detail::run_main(argc, argv, tests, settings, kBuild);
    if (exit.status != 0) {
        detail::exit_process(exit.status);
    }
    return 0;
}

}  // namespace harness
