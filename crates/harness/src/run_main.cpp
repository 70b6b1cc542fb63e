// The harness run: from the process arguments to the exit status.

#include "run_main.hpp"

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "event_stream.hpp"
#include "failure.hpp"
#include "isolate.hpp"
#include "options.hpp"
#include "output.hpp"
#include "plan.hpp"
#include "reporter.hpp"
#include "runner.hpp"
#include "text.hpp"

namespace harness::detail {
namespace {

// Stands both for failed tests and for errors of the harness itself, so the status alone does not
// tell them apart.
constexpr int kFailureExitStatus = 101;

// Flushes standard output first, so that text already written there comes out ahead of the error.
// Returns the failure status, which lets callers report and return in one step.
int report_error(std::string_view message) {
    std::string line = "error: ";
    line += message;
    line += '\n';
    std::cout.flush();
    std::cerr << line << std::flush;
    return kFailureExitStatus;
}

// Where the listeners write: the report on standard output, and the log
// when one was asked for.
struct Outputs {
    std::unique_ptr<Output> report;
    std::unique_ptr<Output> log;
    std::string log_path;
};

// Runs before anything is planned or run, so a log file that cannot be opened ends the run before
// its first test.
std::expected<Outputs, std::string> open_outputs(const RunConfig& config) {
    Outputs outputs;
    std::cout.flush();
    outputs.report = Output::standard_output();
    if (config.logfile) {
        auto log = Output::create_file(*config.logfile);
        if (!log) {
            return std::unexpected("cannot open the log file " + *config.logfile + ": " +
                                   describe_errno(log.error()));
        }
        outputs.log = std::move(*log);
        outputs.log_path = *config.logfile;
    }
    return outputs;
}

// The listeners write to streams that `outputs` owns, so it must outlive them; list_or_run
// declares it ahead of the EventStream for that reason.
std::vector<std::unique_ptr<Listener>> make_listeners(const RunConfig& config, Outputs& outputs) {
    std::vector<std::unique_ptr<Listener>> listeners;
    listeners.push_back(make_reporter(outputs.report->stream(), config.report));
    if (outputs.log) {
        listeners.push_back(make_log_listener(outputs.log->stream()));
    }
    return listeners;
}

// Writes out every output; a write that failed makes the status 101.
int finish(Outputs& outputs, std::string_view what, int status) {
    if (const auto error = outputs.report->finish(what)) {
        return report_error(*error);
    }
    if (outputs.log) {
        if (const auto error = outputs.log->finish("writing the log file " + outputs.log_path)) {
            return report_error(*error);
        }
    }
    return status;
}

// Goes through finish like a report does, so help that could not be written gives 101 instead of
// 0.
int write_help(const RunConfig& config) {
    Outputs outputs{.report = Output::standard_output(), .log = nullptr, .log_path = {}};
    outputs.report->stream() << help_text(config.program);
    return finish(outputs, "writing the help", 0);
}

// Lists or runs the selected tests, and reports.
int list_or_run(std::span<const TestDescriptor* const> tests, const RunConfig& config) {
    auto outputs = open_outputs(config);
    if (!outputs) {
        return report_error(outputs.error());
    }
    const Plan plan = plan_tests(tests, config.selection);
    EventStream events(make_listeners(config, *outputs), config.report.show_output,
                       config.run.long_running_notice);
    // Listing uses the same plan as a run, so it shows the same selection, and it returns before
    // any test starts.
    if (config.action == Action::List) {
        events.list(plan);
        return finish(*outputs, "listing tests", 0);
    }

    set_end_process_on_failure(config.end_process_on_failure);
    events.run_start(plan.tests.size(), config.selection.shuffle_seed);
    const auto start = std::chrono::steady_clock::now();
    {
        // In process, tests write through the routed streams, captured or
        // not; children of the isolating build write to their own pipes.
        std::optional<CaptureScope> capture;
        // The enclosing block ends the capture as soon as the tests are done, before run_finish is
        // called.
        if (!config.run.isolate) {
            capture.emplace();
        }
        run_tests(plan.tests, config.run, events);
    }
    const RunRecord& record =
        events.run_finish(std::chrono::steady_clock::now() - start, plan.filtered_out);
    // Two failed tests give 101, none gives 0; finish still turns that 0 into 101 when the report
    // cannot be written.
    return finish(*outputs, "writing the report",
                  record.counts.failed != 0 ? kFailureExitStatus : 0);
}

}  // namespace

// Control passes through three steps: the arguments are parsed, then resolved with the host, build
// and settings into one config, and its action picks the path. An error in either of the first two
// is printed and becomes the exit status, before any test is looked at.
Exit run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
              const Settings& settings, const BuildOptions& build) {
    // A closed pipe must show up as a failed write, not end the process
    // before the exit status says the report was lost.
    std::signal(SIGPIPE, SIG_IGN);

    // A process can be started with no arguments at all, not even its name; the program name is
    // then empty. The views point into `argv` and copy nothing.
    const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const Host host = system_host();
    auto options = parse_options(args, unstable_permitted(build, host));
    if (!options) {
        return {.status = report_error(options.error())};
    }
    // Checked here because the options are moved into resolve just below and must not be read
    // after that. Asking for help drops the warning, since no log is written then.
    if (options->logfile && !options->help) {
        std::cerr << "warning: `--logfile` is deprecated\n";
    }
    const auto config = resolve(std::move(*options), program, host, build, settings);
    if (!config) {
        return {.status = report_error(config.error())};
    }
    switch (config->action) {
        case Action::Help:
            return {.status = write_help(*config)};
        // A child process opens no outputs and builds no listeners here. Its own status is passed
        // on with `quick` set; if it could not run as a child, the error is reported and `quick`
        // is left alone.
        case Action::Child: {
            const auto status =
                run_as_child(tests, config->selection.filters, config->child_message_fd);
            return status ? Exit{.status = *status, .quick = true}
                          : Exit{.status = report_error(status.error())};
        }
        // Both share the outputs, plan and listeners that list_or_run sets up; it tells the two
        // actions apart itself.
        case Action::List:
        case Action::Run:
            break;
    }
    return {.status = list_or_run(tests, *config)};
}

}  // namespace harness::detail
