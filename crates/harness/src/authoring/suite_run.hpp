#pragma once

// The per-suite set-up and tear-down of fixtures, as one run sees them.

#include <span>

#include "plan/plan.hpp"

namespace harness::detail {

// For as long as it lives, the tests of `tests` that run are those of the
// run: the tear-down of a suite follows the last of its tests among them.
// On destruction, tears down every suite whose tests did not all run (after
// --fail-fast, say). Without one, each test is a suite's only test.
class SuiteRun {
public:
    explicit SuiteRun(std::span<const PlannedTest> tests);
    ~SuiteRun();
    SuiteRun(const SuiteRun&) = delete;
    SuiteRun& operator=(const SuiteRun&) = delete;
};

}  // namespace harness::detail
