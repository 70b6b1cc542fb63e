#include "cli/config.hpp"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "cli/numbers.hpp"
#include "settings/time_limits.hpp"
#include "transport/executor_marker.hpp"

namespace harness::detail {
namespace {

// The processors this process may run on, which can be fewer than the
// machine has.
std::size_t processors_of_this_process() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

std::optional<std::string> variable_text(const Host& host, std::string_view name) {
    if (const auto value = host.variable(name)) {
        return std::string(*value);
    }
    return std::nullopt;
}

// TEST_TOTAL_SHARDS and TEST_SHARD_INDEX, both or neither.
std::expected<std::optional<Shard>, std::string> shard_of(const Host& host) {
    const auto total = host.variable("TEST_TOTAL_SHARDS");
    const auto index = host.variable("TEST_SHARD_INDEX");
    if (!total && !index) {
        return std::nullopt;
    }
    if (!total || !index) {
        return std::unexpected(std::string(total ? "TEST_TOTAL_SHARDS" : "TEST_SHARD_INDEX") +
                               " is set without " +
                               (total ? "TEST_SHARD_INDEX" : "TEST_TOTAL_SHARDS"));
    }
    const auto shards = parse_decimal(*total);
    if (!shards || *shards == 0) {
        return std::unexpected("TEST_TOTAL_SHARDS must be a number > 0 (was " +
                               std::string(*total) + ")");
    }
    const auto shard = parse_decimal(*index);
    if (!shard || *shard >= *shards) {
        return std::unexpected("TEST_SHARD_INDEX must be a number below TEST_TOTAL_SHARDS (was " +
                               std::string(*index) + ", of " + std::to_string(*shards) +
                               " shards)");
    }
    return Shard{.index = static_cast<std::size_t>(*shard),
                 .total = static_cast<std::size_t>(*shards)};
}

// A variable that holds 0 or 1: nullopt when unset, an error naming it
// when it holds anything else.
std::expected<std::optional<bool>, std::string> binary_variable(const Host& host,
                                                                std::string_view name) {
    const auto value = host.variable(name);
    if (!value) {
        return std::nullopt;
    }
    if (*value != "0" && *value != "1") {
        return std::unexpected(std::string(name) + " must be 0 or 1 (was " + std::string(*value) +
                               ")");
    }
    return *value == "1";
}

// The build's choice, unless SERVICE_TEST_ISOLATE says otherwise; never
// with --force-run-in-process.
std::expected<bool, std::string> isolated(const Options& options, const Host& host,
                                          const BuildOptions& build) {
    const auto isolate = binary_variable(host, "SERVICE_TEST_ISOLATE");
    if (!isolate) {
        return std::unexpected(isolate.error());
    }
    return isolate->value_or(build.isolate) && !options.force_run_in_process;
}

std::expected<Selection, std::string> selection_of(Options& options, const Host& host) {
    Selection selection{
        .filters = std::move(options.filters),
        .skip = std::move(options.skip),
        .exact = options.exact,
        .run_ignored = options.run_ignored,
        .exclude_should_panic = options.exclude_should_panic,
        .tags = std::move(options.tags),
        .skip_tags = std::move(options.skip_tags),
        .shuffle_seed = options.shuffle_seed,
        .shard = std::nullopt,
    };
    auto shard = shard_of(host);
    if (!shard) {
        return std::unexpected(std::move(shard.error()));
    }
    selection.shard = *shard;
    if (options.shuffle && !selection.shuffle_seed) {
        // Every shard must agree on the order, and each would draw its own.
        if (selection.shard) {
            return std::unexpected(
                "--shuffle needs --shuffle-seed when the run is sharded (TEST_TOTAL_SHARDS), so "
                "that every shard starts the tests in the same order");
        }
        selection.shuffle_seed = host.random_seed();
    }
    return selection;
}

std::expected<std::size_t, std::string> worker_threads(const Options& options, const Host& host) {
    if (options.test_threads) {
        return *options.test_threads;
    }
    if (const auto value = host.variable("SERVICE_TEST_THREADS")) {
        if (const auto count = parse_thread_count(*value)) {
            return *count;
        }
        return std::unexpected("SERVICE_TEST_THREADS must be a positive integer (was " +
                               std::string(*value) + ")");
    }
    return host.available_processors();
}

// A variable that is set and not empty, as the colour conventions read them.
bool set_and_not_empty(const Host& host, std::string_view name) {
    const auto value = host.variable(name);
    return value && !value->empty();
}

// --color always and never decide alone. Under auto the conventions of the
// environment come first: NO_COLOR (set, not empty) turns colour off, then
// CLICOLOR_FORCE (set, not empty, not "0") turns it on; without either,
// colour needs a terminal and one thread, so result lines are not broken by
// codes written from many threads.
bool colored(ColorChoice choice, std::size_t threads, const Host& host) {
    switch (choice) {
        case ColorChoice::Always:
            return true;
        case ColorChoice::Never:
            return false;
        case ColorChoice::Auto:
            break;
    }
    if (set_and_not_empty(host, "NO_COLOR")) {
        return false;
    }
    if (set_and_not_empty(host, "CLICOLOR_FORCE") && host.variable("CLICOLOR_FORCE") != "0") {
        return true;
    }
    return threads == 1 && host.stdout_is_terminal();
}

// SERVICE_TEST_JUNIT_STRICT: "1" keeps the JUnit document to the common
// schema, "0" adds the source positions; unset leaves the choice to the
// destination.
std::expected<std::optional<bool>, std::string> junit_strict(const Host& host) {
    return binary_variable(host, "SERVICE_TEST_JUNIT_STRICT");
}

// Settles how the tests run.
std::expected<void, std::string> resolve_run(const Options& options, const Host& host,
                                             const BuildOptions& build, const Settings& settings,
                                             RunConfig& config) {
    const auto threads = worker_threads(options, host);
    if (!threads) {
        return std::unexpected(threads.error());
    }
    RunSettings& run = config.run;
    run.threads = *threads;
    run.exact_threads =
        options.test_threads.has_value() || host.variable("SERVICE_TEST_THREADS").has_value();
    run.processors = host.available_processors();
    run.capture =
        !options.no_capture && host.variable("SERVICE_TEST_NOCAPTURE").value_or("0") == "0";
    run.keep_passing_output = options.show_output;
    run.line_buffered_output = !run.capture && host.stdout_is_terminal();
    run.run_tests = options.run_tests;
    run.fail_fast = options.fail_fast;
    run.parallel_suites = options.parallel_suites;
    run.long_running_notice = settings.long_running_notice;
    const auto isolate = isolated(options, host, build);
    if (!isolate) {
        return std::unexpected(isolate.error());
    }
    run.isolate = *isolate;
    // SERVICE_TEST_FIND_CULPRITS=0: tests running together when their
    // process died fail together, without running again alone.
    const auto find_culprits = binary_variable(host, "SERVICE_TEST_FIND_CULPRITS");
    if (!find_culprits) {
        return std::unexpected(find_culprits.error());
    }
    run.find_culprits = find_culprits->value_or(true);
    // The isolating build running in-process: a failed check ends it.
    config.end_process_on_failure = build.isolate && !run.isolate;
    run.spare_standard_output =
        config.report.format == Format::Json || config.report.format == Format::Junit;
    return {};
}

// Settles how the run is reported, and the reports it keeps in files, once
// resolve_run has settled how it runs.
std::expected<void, std::string> resolve_report(const Options& options, const Host& host,
                                                RunConfig& config) {
    RunSettings& run = config.run;
    ReportSettings& report = config.report;
    // The limits are read only when something shows or enforces them.
    if (options.report_time || options.ensure_time) {
        auto limits = time_limits_from(host.variable);
        if (!limits) {
            return std::unexpected(std::move(limits.error()));
        }
        report.limits = *limits;
        if (options.ensure_time) {
            run.enforced_limits = *limits;
        }
    }
    report.multithreaded = most_running(run) > 1;
    report.show_output = options.show_output;
    report.report_time = options.report_time;
    report.color = colored(options.color, most_running(run), host);
    report.suite_name = config.program.substr(config.program.rfind('/') + 1);
    config.report_files = options.report_files;
    const auto xml = host.variable("XML_OUTPUT_FILE");
    if (report.format == Format::Junit || !config.report_files.empty() || xml) {
        const auto strict = junit_strict(host);
        if (!strict) {
            return std::unexpected(strict.error());
        }
        report.junit_strict = strict->value_or(false);
        for (ReportFile& file : config.report_files) {
            file.strict = report.junit_strict;
        }
        // A test engine's consumers read its file against the common schema,
        // so its file keeps to it unless told otherwise.
        if (xml && !xml->empty()) {
            config.report_files.push_back({.format = Format::Junit,
                                           .path = std::string(*xml),
                                           .strict = strict->value_or(true)});
        }
    }
    return {};
}

// A process the reporter started again: the same command line and
// environment resolve to the same plan, with the reporter's seed.
void mark_executor(const Host& host, RunConfig& config) {
    if (const auto marker = host.variable(kExecutorVariable)) {
        config.action = Action::Execute;
        config.executor_marker = std::string(*marker);
        if (config.selection.shuffle_seed) {
            const auto decoded = decode_marker(*marker);
            config.selection.shuffle_seed = decoded ? decoded->seed : std::nullopt;
        }
    }
}

}  // namespace

Host system_host() {
    return {
        .variable = [](std::string_view name) -> std::optional<std::string_view> {
            const char* value = std::getenv(std::string(name).c_str());
            if (value == nullptr) {
                return std::nullopt;
            }
            return std::string_view(value);
        },
        .stdout_is_terminal = [] { return ::isatty(STDOUT_FILENO) == 1; },
        .available_processors = processors_of_this_process,
        .random_seed =
            [] {
                std::random_device entropy;
                return (std::uint64_t{entropy()} << 32) | entropy();
            },
    };
}

bool unstable_permitted(const BuildOptions& build, const Host& host) {
    return build.permit_unstable || host.variable("SERVICE_TEST_UNSTABLE") == "1";
}

std::expected<RunConfig, std::string> resolve(Options options, std::string_view program,
                                              const Host& host, const BuildOptions& build,
                                              const Settings& settings) {
    RunConfig config;
    config.program = program;
    if (options.help) {
        config.action = Action::Help;
        return config;
    }
    config.logfile = std::move(options.logfile);
    config.report.format = options.format;
    auto selection = selection_of(options, host);
    if (!selection) {
        return std::unexpected(std::move(selection.error()));
    }
    config.selection = std::move(*selection);
    mark_executor(host, config);
    config.shard_status_file = variable_text(host, "TEST_SHARD_STATUS_FILE");
    config.premature_exit_file = variable_text(host, "TEST_PREMATURE_EXIT_FILE");
    if (options.list) {
        config.action = Action::List;
        // A listing for --ensure-time shows the limits the run would hold
        // each test to, so a tool can set a timeout of its own above them.
        if (options.ensure_time) {
            auto limits = time_limits_from(host.variable);
            if (!limits) {
                return std::unexpected(std::move(limits.error()));
            }
            config.report.limits = *limits;
            config.report.list_limits = true;
        }
        return config;
    }
    config.repeat = {.count = options.repeat.value_or(options.repeat_until_failure ? 0 : 1),
                     .until_failure = options.repeat_until_failure};
    if (config.repeat.count != 1 && options.format == Format::Junit) {
        return std::unexpected(std::string(
            "--repeat needs another format than junit: a JUnit document holds one run"));
    }
    if (auto settled = resolve_run(options, host, build, settings, config); !settled) {
        return std::unexpected(std::move(settled.error()));
    }
    if (auto reported = resolve_report(options, host, config); !reported) {
        return std::unexpected(std::move(reported.error()));
    }
    return config;
}

}  // namespace harness::detail
