#pragma once

// What a front-end program settled about its run (FrontEndRun): the
// listener that tells its observer what the reporter learns, and the
// settings it changes.

#include <memory>
#include <span>

#include <harness/front_end.hpp>

#include "cli/config.hpp"
#include "events/listener.hpp"
#include "plan/plan.hpp"

namespace harness::detail {

[[nodiscard]] const FrontEndRun& front_end_run();

// The listener that hands the observer the plan and each result; nullptr
// without an observer.
[[nodiscard]] std::unique_ptr<Listener> make_front_end_listener();

// Tells the observer, if any, the plan an executor started by executing the
// program again runs from.
void note_front_end_plan(std::span<const PlannedTest> tests);

// What the run settled changes of `config`: the document left out, the
// tests' output left uncaptured without a console report.
void apply_front_end_run(RunConfig& config);

// Whether `settings` makes the console report that FrontEndRun's
// console_report leaves out.
[[nodiscard]] bool is_console_report(const ReportSettings& settings);

}  // namespace harness::detail
