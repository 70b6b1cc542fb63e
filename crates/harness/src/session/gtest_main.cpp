#include "session/gtest_main.hpp"

#include "cli/gtest_flags.hpp"
#include "session/run_main.hpp"
#include "session/run_outputs.hpp"

namespace harness::detail {
namespace {

// What the harness's own resolve settles for GoogleTest's flags.
Options options_of(const GtestFlags& flags) {
    Options options;
    options.list = flags.list;
    options.test_threads = flags.test_threads;
    options.color = flags.color;
    options.fail_fast = flags.fail_fast;
    options.shuffle = flags.shuffle;
    if (flags.shuffle && flags.random_seed != 0) {
        options.shuffle_seed = flags.random_seed;
    }
    if (flags.also_run_disabled) {
        options.run_ignored = RunIgnored::Yes;
    }
    if (flags.repeat > 1) {
        options.repeat = static_cast<std::size_t>(flags.repeat);
    }
    return options;
}

// What only GoogleTest's flags say, over the resolved configuration.
void apply_flags(const GtestFlags& flags, RunConfig& config) {
    if (flags.filter) {
        config.selection.patterns = GlobFilter(*flags.filter);
    }
    if (flags.total_shards && flags.shard_index) {
        config.selection.shard = Shard{.index = *flags.shard_index, .total = *flags.total_shards};
    }
    if (flags.shard_status_file) {
        config.shard_status_file = flags.shard_status_file;
    }
    if (flags.repeat < 0) {
        config.repeat.count = 0;
    }
    if (flags.break_on_failure && config.action == Action::Run) {
        config.end_process_on_failure = true;
    }
    if (config.action == Action::Run) {
        config.gtest_output = flags.output;
    }
    // GoogleTest shows what every test writes, not only a failing one's.
    config.run.keep_passing_output = true;
    GtestConsole console{
        .brief = flags.brief,
        .print_time = flags.print_time,
        .run_disabled = flags.also_run_disabled,
        .filter = flags.filter,
        .repeat_count = config.repeat.count,
    };
    if (config.selection.shard) {
        console.shard_index = config.selection.shard->index;
        console.total_shards = config.selection.shard->total;
    }
    config.report.gtest = std::move(console);
}

int gtest_status(int status) {
    return status == 0 ? 0 : kGtestFailureExitStatus;
}

}  // namespace

void adopt_front_end_order(RunConfig& config) {
    config.selection.suites_in_table_order = true;
    config.run.group_by_suite = true;
}

int run_gtest_command_line(std::span<const std::string_view> args, std::string_view program,
                           std::span<const TestDescriptor* const> tests, const Host& host,
                           const Settings& settings, const BuildOptions& build) {
    const auto flags = parse_gtest_flags(args, host.variable, program);
    if (!flags) {
        return gtest_status(report_error(flags.error()));
    }
    if (flags->help) {
        Outputs outputs;
        outputs.report = Output::standard_output();
        outputs.report->stream() << gtest_help_text();
        return gtest_status(finish(outputs, nullptr, "writing the help", 0));
    }
    auto config = resolve(options_of(*flags), program, host, build, settings);
    if (!config) {
        return gtest_status(report_error(config.error()));
    }
    apply_flags(*flags, *config);
    adopt_front_end_order(*config);
    return gtest_status(run_config(tests, *config));
}

}  // namespace harness::detail
