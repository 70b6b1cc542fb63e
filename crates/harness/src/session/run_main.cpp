// The harness run: from the process arguments to the exit status.

#include "session/run_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gtest_flags.hpp"
#include "cli/help.hpp"
#include "cli/options.hpp"
#include "events/event_stream.hpp"
#include "execute/failure.hpp"
#include "io/output.hpp"
#include "plan/plan.hpp"
#include "plan/shuffle.hpp"
#include "process/descendants.hpp"
#include "process/run_guards.hpp"
#include "session/front_end_run.hpp"
#include "session/gtest_main.hpp"
#include "session/run_outputs.hpp"
#include "supervise/executor.hpp"
#include "supervise/supervisor.hpp"

namespace harness::detail {
namespace {

// A standard descriptor closed at start would be handed to the next file the
// harness opens: the log, or a child's pipe, would then receive the report.
// Each closed one is held by /dev/null opened for reading, on which a write
// fails with EBADF, so a closed standard output stays a write error.
void hold_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
}

int write_help(const RunConfig& config) {
    Outputs outputs;
    outputs.report = Output::standard_output();
    outputs.report->stream() << help_text(config.program);
    return finish(outputs, nullptr, "writing the help", 0);
}

// One run of `plan`'s tests, reported on `events`, ending every process it
// started; whether the run failed.
bool run_selection(const Plan& plan, const RunConfig& config, EventStream& events,
                   std::optional<std::uint64_t> shuffle_seed) {
    events.run_start(plan, shuffle_seed);
    const auto start = std::chrono::steady_clock::now();
    supervise_tests(plan.tests, config.run, shuffle_seed, events);
    end_descendants();
    return events.run_finish(std::chrono::steady_clock::now() - start).failed();
}

// The runs after the first that --repeat and --repeat-until-failure ask
// for, each reported whole (a shuffled one with a seed of its own, drawn
// from the one before), then how many failed. `last` is the stream of the
// first run, and comes back as that of the last; `failed` says whether any
// failed. An error message when an output could not be opened or closed.
std::expected<void, std::string> run_again(std::span<const TestDescriptor* const> tests,
                                           const RunConfig& config, Outputs& outputs,
                                           std::unique_ptr<Plan>& last_plan,
                                           std::unique_ptr<EventStream>& last, bool& failed) {
    const Repetition& repeat = config.repeat;
    std::size_t runs = 1;
    std::size_t failed_runs = failed ? 1 : 0;
    std::optional<std::uint64_t> seed = config.selection.shuffle_seed;
    const bool stops_at_failure = repeat.until_failure || config.run.fail_fast;
    const auto another = [&] {
        const bool stopped = failed_runs != 0 && stops_at_failure;
        return !stopped && (repeat.count == 0 || runs < repeat.count);
    };
    while (another()) {
        // One writer at a time for each report file.
        if (auto error = last->close_outputs()) {
            return std::unexpected(std::move(*error));
        }
        ++runs;
        if (seed) {
            seed = config.report.gtest ? next_gtest_seed(*seed) : SplitMix64(*seed).next();
        }
        Selection selection = config.selection;
        selection.shuffle_seed = seed;
        auto plan = std::make_unique<Plan>(plan_tests(tests, selection));
        auto listeners = make_listeners(config, outputs);
        if (!listeners) {
            return std::unexpected(std::move(listeners.error()));
        }
        last = std::make_unique<EventStream>(std::move(*listeners), config.report.show_output,
                                             config.run.long_running_notice);
        last_plan = std::move(plan);
        if (run_selection(*last_plan, config, *last, seed)) {
            ++failed_runs;
        }
    }
    failed = failed_runs != 0;
    const bool console =
        config.report.format == Format::Pretty || config.report.format == Format::Terse;
    if (console && !config.report.gtest) {
        outputs.report->stream() << "repetitions: " << runs << " run; " << runs - failed_runs
                                 << " passed; " << failed_runs << " failed\n";
    }
    return {};
}

// Lists or runs the selected tests, and reports.
int list_or_run(std::span<const TestDescriptor* const> tests, const RunConfig& config,
                NameCheck names) {
    if (const auto valid = validate_table(tests, names); !valid) {
        return report_error(valid.error());
    }
    auto outputs = open_outputs(config);
    if (!outputs) {
        return report_error(outputs.error());
    }
    if (const auto marked = mark_start(config, *outputs); !marked) {
        return report_error(marked.error());
    }
    auto plan = std::make_unique<Plan>(plan_tests(tests, config.selection));
    auto listeners = make_listeners(config, *outputs);
    if (!listeners) {
        return report_error(listeners.error());
    }
    auto events = std::make_unique<EventStream>(std::move(*listeners), config.report.show_output,
                                                config.run.long_running_notice);
    if (config.action == Action::List) {
        events->list(*plan);
        return finish(*outputs, events.get(), "listing tests", 0);
    }

    // Inherited by the executors, which run the checks.
    set_end_process_on_failure(config.end_process_on_failure);
    watch_descendants();
    bool failed = run_selection(*plan, config, *events, config.selection.shuffle_seed);
    if (config.repeat.count != 1 || config.repeat.until_failure) {
        if (const auto again = run_again(tests, config, *outputs, plan, events, failed); !again) {
            return report_error(again.error());
        }
    }
    return finish(*outputs, events.get(), "writing the report", failed ? kFailureExitStatus : 0);
}

// A program written for GoogleTest may read words of its own from its
// arguments, which this command line takes as name filters: a run that they
// leave without a test says so on standard error, so that running nothing
// is not taken for a pass. The report and the exit status stay as they are.
void warn_of_filters_selecting_nothing(std::span<const TestDescriptor* const> tests,
                                       const RunConfig& config) {
    if (config.action != Action::Run || config.selection.filters.empty() || tests.empty() ||
        !plan_tests(tests, config.selection).tests.empty()) {
        return;
    }
    std::cerr << "warning: no test's name matches";
    const char* separator = " ";
    for (const std::string& filter : config.selection.filters) {
        std::cerr << separator << '\'' << filter << '\'';
        separator = ", ";
    }
    std::cerr << "; the words a program of GoogleTest's reads for itself are name filters here"
                 " unless a GoogleTest flag is given (--gtest_filter=* runs every test)\n";
}

}  // namespace

int run_config(std::span<const TestDescriptor* const> tests, const RunConfig& config,
               NameCheck names) {
    // Inherited by the executors, whose tests report their failures.
    set_failure_style(!config.write_failures ? FailureStyle::Unwritten
                      : config.report.gtest  ? FailureStyle::GoogleTest
                                             : FailureStyle::Harness);
    set_break_on_failure(config.break_on_failure);
    switch (config.action) {
        case Action::Help:
            return write_help(config);
        case Action::Execute: {
            if (const auto valid = validate_table(tests, names); !valid) {
                return report_error(valid.error());
            }
            const Plan plan = plan_tests(tests, config.selection);
            note_front_end_plan(plan.tests);
            return report_error(
                run_started_executor(config.executor_marker, plan.tests, config.run));
        }
        case Action::List:
        case Action::Run:
            break;
    }
    return list_or_run(tests, config, names);
}

Exit run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
              const Settings& settings, const BuildOptions& build, Program kind, NameCheck names) {
    const RunGuards guards;
    hold_closed_standard_descriptors();
    remember_process_start(argc, argv);

    const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const Host host = system_host();
    if (kind == Program::FrontEnd && is_gtest_command_line(args, host.variable)) {
        return {.status = run_gtest_command_line(args, program, tests, host, settings, build)};
    }
    auto options = parse_options(args, unstable_permitted(build, host));
    if (!options) {
        return {.status = report_error(options.error())};
    }
    const bool logfile = options->logfile.has_value();
    auto config = resolve(std::move(*options), program, host, build, settings);
    const bool quiet =
        config && (config->action == Action::Help || config->action == Action::Execute);
    if (logfile && !quiet) {
        std::cerr << "warning: `--logfile` is deprecated\n";
    }
    if (!config) {
        return {.status = report_error(config.error())};
    }
    if (kind == Program::FrontEnd) {
        adopt_front_end_order(*config);
        warn_of_filters_selecting_nothing(tests, *config);
    }
    return {.status = run_config(tests, *config, names)};
}

}  // namespace harness::detail
