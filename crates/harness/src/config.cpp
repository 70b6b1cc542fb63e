/*
 * Turns parsed options, environment variables and build settings into one RunConfig. What it asks
 * of the machine goes through the callables in Host, which system_host binds to the real process.
 * resolve settles the action in a fixed order: help, then child, then list, then an ordinary run.
 * Each of the first three returns early, so the settings that resolve_run fills in keep their
 * defaults for them.
 */
#include "config.hpp"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "isolate.hpp"
#include "time_limits.hpp"

namespace harness::detail {
namespace {

// The processors this process may run on, which can be fewer than the
// machine has.
std::size_t processors_of_this_process() {
    // Pid 0 asks about the calling thread. The call can fail, for instance when the kernel's mask
    // is larger than cpu_set_t, and the count below then takes over.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    // hardware_concurrency may return 0 when the number is unknown, so the result is at least 1.
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

// Moves the filters and skips out of options, so nothing may read those two from it afterwards.
Selection selection_of(Options& options, const Host& host) {
    Selection selection{
        .filters = std::move(options.filters),
        .skip = std::move(options.skip),
        .exact = options.exact,
        .run_ignored = options.run_ignored,
        .exclude_should_panic = options.exclude_should_panic,
        .shuffle_seed = options.shuffle_seed,
    };
    // A given seed wins over a drawn one. Drawing it here fixes it in the configuration before the
    // run.
    if (options.shuffle && !selection.shuffle_seed) {
        selection.shuffle_seed = host.random_seed();
    }
    return selection;
}

// The option comes first, then the variable, then the processor count. With the option at 4 the
// variable is never read, so even a malformed value there causes no error.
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

// Auto needs a single test thread as well as a terminal: 8 threads on a terminal give no color.
bool colored(ColorChoice choice, std::size_t threads, const Host& host) {
    switch (choice) {
        case ColorChoice::Always:
            return true;
        case ColorChoice::Never:
            return false;
        case ColorChoice::Auto:
            break;
    }
    return threads == 1 && host.stdout_is_terminal();
}

// Settles how the tests run and how the run is reported.
std::expected<void, std::string> resolve_run(const Options& options, const Host& host,
                                             const BuildOptions& build, const Settings& settings,
                                             RunConfig& config) {
    const auto threads = worker_threads(options, host);
    if (!threads) {
        return std::unexpected(threads.error());
    }
    RunSettings& run = config.run;
    // Not capped by the processor count: 16 requested threads on 4 processors stay 16, and both
    // numbers are kept.
    run.threads = *threads;
    run.processors = host.available_processors();
    // An unset variable counts as "0" and leaves capture on; any other value, such as "1", turns
    // it off.
    run.capture =
        !options.no_capture && host.variable("SERVICE_TEST_NOCAPTURE").value_or("0") == "0";
    run.keep_passing_output = options.show_output;
    run.line_buffered_output = !run.capture && host.stdout_is_terminal();
    run.run_tests = options.run_tests;
    run.fail_fast = options.fail_fast;
    run.long_running_notice = settings.long_running_notice;
    // At most one of isolate and end_process_on_failure is true, and in a build without isolation
    // both are false.
    run.isolate = build.isolate && !options.force_run_in_process;
    config.end_process_on_failure = build.isolate && options.force_run_in_process;

    ReportSettings& report = config.report;
    // The limits are read only when something shows or enforces them.
    if (options.report_time || options.ensure_time) {
        auto limits = time_limits_from(host.variable);
        if (!limits) {
            return std::unexpected(std::move(limits.error()));
        }
        report.limits = *limits;
        // With report_time alone the limits reach only the report, and no test is held to them.
        if (options.ensure_time) {
            run.enforced_limits = *limits;
        }
    }
    report.multithreaded = run.threads > 1;
    report.show_output = options.show_output;
    report.report_time = options.report_time;
    // Reads run.threads, so it must come after the thread count is settled.
    report.color = colored(options.color, run.threads, host);
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name:
    // "bin/foo" and "foo" both give "foo".
    report.suite_name = config.program.substr(config.program.rfind('/') + 1);
    return {};
}

}  // namespace

Host system_host() {
    return {
        .variable = [](std::string_view name) -> std::optional<std::string_view> {
            // getenv needs a terminated string, which a string_view does not promise, hence the
            // copy.
            const char* value = std::getenv(std::string(name).c_str());
            if (value == nullptr) {
                return std::nullopt;
            }
            // The view points into the environment itself, so a later change to that variable can
            // invalidate it.
            return std::string_view(value);
        },
        .stdout_is_terminal = [] { return ::isatty(STDOUT_FILENO) == 1; },
        .available_processors = processors_of_this_process,
        .random_seed =
            [] {
                std::random_device entropy;
                // Each draw gives 32 bits. The first is widened before the shift, since shifting a
                // 32-bit value by 32 is undefined.
                return (std::uint64_t{entropy()} << 32) | entropy();
            },
    };
}

bool unstable_permitted(const BuildOptions& build, const Host& host) {
    // An unset variable compares unequal to "1", so it permits nothing.
    return build.permit_unstable || host.variable("SERVICE_TEST_UNSTABLE") == "1";
}

std::expected<RunConfig, std::string> resolve(Options options, std::string_view program,
                                              const Host& host, const BuildOptions& build,
                                              const Settings& settings) {
    RunConfig config;
    config.program = program;
    // Comes before any variable is read, so a malformed one cannot keep the help from showing.
    if (options.help) {
        config.action = Action::Help;
        return config;
    }
    if (build.isolate) {
        // The marker counts only in a build with isolation. One that does not parse ends in an
        // error instead of falling back to an ordinary run.
        if (const auto marker = host.variable(kChildVariable)) {
            const auto fd = child_message_fd(*marker);
            if (!fd) {
                return std::unexpected(fd.error());
            }
            config.action = Action::Child;
            config.child_message_fd = *fd;
        }
    }
    config.logfile = std::move(options.logfile);
    config.report.format = options.format;
    config.selection = selection_of(options, host);
    // A child needs the selection but not the run settings, so a bad thread count or time limit in
    // the environment is not reported here. It also takes precedence over list.
    if (config.action == Action::Child) {
        return config;
    }
    if (options.list) {
        config.action = Action::List;
        return config;
    }
    // No action is assigned on this path: an ordinary run keeps the one RunConfig starts with.
    if (auto settled = resolve_run(options, host, build, settings, config); !settled) {
        return std::unexpected(std::move(settled.error()));
    }
    return config;
}

}  // namespace harness::detail
