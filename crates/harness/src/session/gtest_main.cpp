/*
 * Runs the harness from GoogleTest's command line and converts its flags for front ends. A run
 * passes through four stages: parse_gtest_flags, options_of for what the harness's own options can
 * express, resolve, then apply_flags and adopt_front_end_order for what they cannot. Each stage
 * overrides the one before, so their order matters. read_gtest_flags uses the same parser to give
 * a front end its flags, and gtest_flag_arguments turns changed flags back into arguments.
 */
#include "session/gtest_main.hpp"

#include <harness/front_end.hpp>

#include "cli/gtest_flags.hpp"
#include "plan/gtest_filter.hpp"
#include "session/front_end_run.hpp"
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
    // A listing keeps the order the tests are registered in, shuffled or
    // not: discovery reads it, and GTEST_SHUFFLE in the environment must
    // not reorder what it registers.
    options.shuffle = flags.shuffle && !flags.list;
    // A seed of 0 leaves shuffle_seed unset, which makes run_gtest_command_line draw one.
    if (options.shuffle && flags.random_seed != 0) {
        options.shuffle_seed = flags.random_seed;
    }
    if (flags.also_run_disabled) {
        options.run_ignored = RunIgnored::Yes;
    }
    // Only counts above 1 are passed on here; apply_flags deals with negative ones, which would
    // become huge numbers in the cast to size_t.
    if (flags.repeat > 1) {
        options.repeat = static_cast<std::size_t>(flags.repeat);
    }
    return options;
}

// What only GoogleTest's flags say, over the resolved configuration.
void apply_flags(const GtestFlags& flags, RunConfig& config) {
    if (flags.filter) {
        config.selection.gtest_filter = *flags.filter;
    }
    // A listing names every test, whichever shard the listing runs in.
    if (flags.total_shards && flags.shard_index && config.action != Action::List) {
        // Both values are needed: a shard index without a total, or the reverse, leaves the
        // selection as resolve made it.
        config.selection.shard = Shard{.index = *flags.shard_index, .total = *flags.total_shards};
    }
    if (flags.shard_status_file) {
        config.shard_status_file = flags.shard_status_file;
    }
    // A negative count is GoogleTest's way to repeat without end; it is carried as 0, so
    // --gtest_repeat=-1 gives a count of 0.
    if (flags.repeat < 0) {
        config.repeat.count = 0;
    }
    config.break_on_failure = flags.break_on_failure;
    // A listing's document too: tools read where each test is written.
    if (config.action == Action::Run || config.action == Action::List) {
        // Assigned even when the flags name no output, which clears whatever resolve had put
        // there.
        config.gtest_output = flags.output;
    }
    // GoogleTest shows what every test writes, not only a failing one's.
    config.run.keep_passing_output = true;
    // Built after the changes above because it copies their outcome: the repeat count with a
    // negative one already turned into 0, and the shard actually selected rather than the one in
    // the flags.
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

// Folds every kind of failure into GoogleTest's single failure status; the harness's own nonzero
// codes do not reach the caller.
int gtest_status(int status) {
    return status == 0 ? 0 : kGtestFailureExitStatus;
}

}  // namespace

// apply_front_end_run comes last so that the front end's choices win over those made from flags.
void adopt_front_end_order(RunConfig& config) {
    config.selection.suites_in_table_order = true;
    config.run.group_by_suite = true;
    apply_front_end_run(config);
}

// Every return goes through gtest_status, so bad flags, a failed resolve and failed tests all end
// with the same status.
int run_gtest_command_line(std::span<const std::string_view> args, std::string_view program,
                           std::span<const TestDescriptor* const> tests, const Host& host,
                           const Settings& settings, const BuildOptions& build) {
    const auto flags = parse_gtest_flags(args, host.variable, program);
    if (!flags) {
        return gtest_status(report_error(flags.error()));
    }
    // Help is answered before options are resolved, so no test is selected or run. Only the report
    // is set in these Outputs, which leaves finish nothing else to close or remove.
    if (flags->help) {
        Outputs outputs;
        outputs.report = Output::standard_output();
        outputs.report->stream() << gtest_help_text();
        return gtest_status(finish(outputs, nullptr, "writing the help", 0));
    }
    Options options = options_of(*flags);
    // Reached with a seed when --gtest_random_seed named a nonzero one; otherwise a shuffled run
    // gets its seed here, before resolve, so the configuration already carries it.
    if (options.shuffle && !options.shuffle_seed) {
        options.shuffle_seed = next_gtest_seed(host.random_seed());
    }
    // `options` is moved from here and must not be read afterwards.
    auto config = resolve(std::move(options), program, host, build, settings);
    if (!config) {
        return gtest_status(report_error(config.error()));
    }
    // Must come before adopt_front_end_order, which may drop the gtest_output set here and checks
    // the console settings stored here to decide about capture.
    apply_flags(*flags, *config);
    adopt_front_end_order(*config);
    return gtest_status(run_config(tests, *config));
}

}  // namespace harness::detail

namespace harness {
namespace {

std::string color_text(detail::ColorChoice color) {
    switch (color) {
        case detail::ColorChoice::Always:
            return "yes";
        case detail::ColorChoice::Never:
            return "no";
        case detail::ColorChoice::Auto:
            break;
    }
    return "auto";
}

}  // namespace

// Reads the flags without starting a run. On a parse error the parser's message is handed back and
// nothing is printed.
std::expected<GoogleTestFlags, std::string> read_gtest_flags(
    std::string_view program, std::span<const std::string_view> args) {
    const detail::Host host = detail::system_host();
    auto parsed = detail::parse_gtest_flags(args, host.variable, program);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    GoogleTestFlags flags;
    // A missing filter becomes the pattern for every test, so the caller cannot tell it from one
    // written out that way.
    flags.filter = parsed->filter.value_or(std::string(detail::kEveryTest));
    flags.repeat = static_cast<std::int32_t>(parsed->repeat);
    flags.shuffle = parsed->shuffle;
    flags.random_seed = static_cast<std::int32_t>(parsed->random_seed);
    flags.also_run_disabled_tests = parsed->also_run_disabled;
    flags.break_on_failure = parsed->break_on_failure;
    flags.fail_fast = parsed->fail_fast;
    flags.brief = parsed->brief;
    flags.color = color_text(parsed->color);
    flags.death_test_style = parsed->death_test_style;
    if (parsed->output) {
        // Rebuilds the flag's text from its parsed form: XML with the path out.xml gives
        // "xml:out.xml". Without an output flag the field keeps its default.
        flags.output =
            (parsed->output->format == detail::GtestOutputFormat::Xml ? "xml:" : "json:") +
            parsed->output->path;
    }
    flags.list_tests = parsed->list;
    flags.print_time = parsed->print_time;
    return flags;
}

// Compares the flags as first read, `given`, with the flags as they are now, and returns arguments
// for the differences alone. If repeat went from 1 to 3 and nothing else changed, the result is
// just "--gtest_repeat=3"; equal flags give an empty list.
std::vector<std::string> gtest_flag_arguments(const GoogleTestFlags& given,
                                              const GoogleTestFlags& flags) {
    std::vector<std::string> args;
    const auto add = [&](bool differs, std::string_view name, const std::string& value) {
        if (differs) {
            args.push_back("--gtest_" + std::string(name) + "=" + value);
        }
    };
    // Booleans are written out in both directions, so a flag that was switched off is passed on
    // too: shuffle going from true to false gives "--gtest_shuffle=0".
    const auto yes = [](bool value) { return std::string(value ? "1" : "0"); };
    // Each field is compared on its own line, and the lines fix the order of the arguments. A
    // field added to GoogleTestFlags needs a line here, or a change to it is silently lost.
    add(given.filter != flags.filter, "filter", flags.filter);
    add(given.repeat != flags.repeat, "repeat", std::to_string(flags.repeat));
    add(given.shuffle != flags.shuffle, "shuffle", yes(flags.shuffle));
    add(given.random_seed != flags.random_seed, "random_seed", std::to_string(flags.random_seed));
    add(given.also_run_disabled_tests != flags.also_run_disabled_tests, "also_run_disabled_tests",
        yes(flags.also_run_disabled_tests));
    add(given.break_on_failure != flags.break_on_failure, "break_on_failure",
        yes(flags.break_on_failure));
    add(given.fail_fast != flags.fail_fast, "fail_fast", yes(flags.fail_fast));
    add(given.brief != flags.brief, "brief", yes(flags.brief));
    add(given.color != flags.color, "color", flags.color);
    add(given.death_test_style != flags.death_test_style, "death_test_style",
        flags.death_test_style);
    add(given.output != flags.output, "output", flags.output);
    add(given.list_tests != flags.list_tests, "list_tests", yes(flags.list_tests));
    add(given.print_time != flags.print_time, "print_time", yes(flags.print_time));
    return args;
}

}  // namespace harness
