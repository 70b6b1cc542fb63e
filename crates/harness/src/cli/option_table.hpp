#pragma once

// Every option of the command line, one row each: its names, its value, its
// help, whether it is unstable, and how its value lands in Options. The scan,
// the parse and the help all read this one table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cli/options.hpp"

namespace harness::detail {

using Applied = std::expected<void, std::string>;
// Records one value of an option in `options` (flags receive an empty
// value), or says why the value is refused.
using Apply = Applied (*)(Options& options, std::string_view value);

enum class Occurs : std::uint8_t { Once, Many };

struct OptionSpec {
    char short_name;  // '\0' when the option has none
    std::string_view long_name;
    std::string_view hint;  // the value's placeholder; empty for a flag, which takes none
    Occurs occurs;
    std::string_view help;  // lines separated by '\n'
    bool listed;            // shown by --help
    bool unstable;          // accepted only with -Z unstable-options
    // nullptr for the options that the passes after the scan read: --help,
    // -Z and --test.
    Apply apply;

    [[nodiscard]] constexpr bool takes_value() const { return !hint.empty(); }
};

// How the options that take a value read it.
Applied apply_threads(Options& options, std::string_view value);
Applied apply_color(Options& options, std::string_view value);
Applied apply_format(Options& options, std::string_view value);
Applied apply_seed(Options& options, std::string_view value);
Applied apply_repeat(Options& options, std::string_view value);
Applied apply_report_file(Options& options, std::string_view value);

// A flag that sets one member of Options.
template <bool Options::* Member>
constexpr Apply kSet = [](Options& options, std::string_view) -> Applied {
    options.*Member = true;
    return {};
};

constexpr Apply kNone = nullptr;

// The order of this table is the order of the help text, and the order in
// which the options are applied: a later row wins over an earlier one, so
// --format overrides -q.
constexpr std::array kOptions = {
    OptionSpec{'\0', "include-ignored", "", Occurs::Once, "Run ignored and not ignored tests", true,
               false,
               [](Options& o, std::string_view) -> Applied {
                   o.run_ignored = RunIgnored::Yes;
                   return {};
               }},
    OptionSpec{'\0', "ignored", "", Occurs::Once, "Run only ignored tests", true, false,
               [](Options& o, std::string_view) -> Applied {
                   o.run_ignored = RunIgnored::Only;
                   return {};
               }},
    OptionSpec{'\0', "force-run-in-process", "", Occurs::Once,
               "Run tests inside the runner's own process, even in a build that ends\n"
               "the process on a failed check",
               true, true, kSet<&Options::force_run_in_process>},
    OptionSpec{'\0', "exclude-should-panic", "", Occurs::Once,
               "Leave out tests that are expected to fail", true, true,
               kSet<&Options::exclude_should_panic>},
    OptionSpec{'\0', "test", "", Occurs::Once, "Run tests and not benchmarks", true, false, kNone},
    OptionSpec{'\0', "bench", "", Occurs::Once, "Run benchmarks instead of tests", true, false,
               [](Options& o, std::string_view) -> Applied {
                   o.run_tests = false;
                   return {};
               }},
    OptionSpec{'\0', "list", "", Occurs::Once, "List all tests and benchmarks", true, false,
               kSet<&Options::list>},
    OptionSpec{'\0', "fail-fast", "", Occurs::Once, "Don't start new tests after the first failure",
               true, true, kSet<&Options::fail_fast>},
    OptionSpec{'h', "help", "", Occurs::Once, "Display this message", true, false, kNone},
    OptionSpec{'\0', "logfile", "PATH", Occurs::Once,
               "Write logs to the specified file (deprecated)", true, false,
               [](Options& o, std::string_view path) -> Applied {
                   o.logfile = std::string(path);
                   return {};
               }},
    OptionSpec{'\0', "no-capture", "", Occurs::Once,
               "don't capture stdout/stderr of each task, allow printing directly", true, false,
               kSet<&Options::no_capture>},
    OptionSpec{'\0', "nocapture", "", Occurs::Once, "Deprecated, use `--no-capture`", false, false,
               kSet<&Options::no_capture>},
    OptionSpec{'\0', "test-threads", "n_threads", Occurs::Once,
               "Number of threads used for running tests in parallel", true, false, apply_threads},
    OptionSpec{'\0', "skip", "FILTER", Occurs::Many,
               "Skip tests whose names contain FILTER (this flag can be used multiple times)", true,
               false,
               [](Options& o, std::string_view filter) -> Applied {
                   o.skip.emplace_back(filter);
                   return {};
               }},
    OptionSpec{'q', "quiet", "", Occurs::Once,
               "Display one character per test instead of one line. Alias to --format=terse", true,
               false,
               [](Options& o, std::string_view) -> Applied {
                   o.format = Format::Terse;
                   return {};
               }},
    OptionSpec{'\0', "exact", "", Occurs::Once, "Exactly match filters rather than by substring",
               true, false, kSet<&Options::exact>},
    OptionSpec{'\0', "color", "auto|always|never", Occurs::Once,
               "Configure coloring of output:\n"
               "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
               "always = always colorize output;\n"
               "never  = never colorize output;",
               true, false, apply_color},
    OptionSpec{'\0', "format", "pretty|terse|json|junit", Occurs::Once,
               "Configure formatting of output:\n"
               "pretty = Print verbose output;\n"
               "terse  = Display one character per test;\n"
               "json   = Output a json document;\n"
               "junit  = Output a JUnit document",
               true, false, apply_format},
    OptionSpec{'\0', "show-output", "", Occurs::Once, "Show captured stdout of successful tests",
               true, false, kSet<&Options::show_output>},
    OptionSpec{'Z', "", "unstable-options", Occurs::Once,
               "Enable the options marked unstable; the only value is unstable-options", true,
               false, kNone},
    OptionSpec{'\0', "report-time", "", Occurs::Once,
               "Show the execution time of each test. Warning and critical times come\n"
               "from SERVICE_TEST_TIME_UNIT, SERVICE_TEST_TIME_INTEGRATION and\n"
               "SERVICE_TEST_TIME_DOCTEST, each WARN_MS,CRITICAL_MS.\n"
               "Not available with --format terse",
               true, true, kSet<&Options::report_time>},
    OptionSpec{'\0', "ensure-time", "", Occurs::Once,
               "Fail a test that runs past its critical time; the limits are the same\n"
               "as for --report-time",
               true, true, kSet<&Options::ensure_time>},
    OptionSpec{'\0', "shuffle", "", Occurs::Once, "Run tests in random order", true, true,
               kSet<&Options::shuffle>},
    OptionSpec{'\0', "shuffle-seed", "SEED", Occurs::Once,
               "Run tests in random order; seed the random number generator with SEED", true, true,
               apply_seed},
    OptionSpec{'\0', "report-file", "FORMAT:PATH", Occurs::Many,
               "Also write the report as json or junit to PATH, a valid document after\n"
               "every finished test (may be repeated); XML_OUTPUT_FILE=PATH does the same\n"
               "as junit:PATH",
               true, true, apply_report_file},
    // Not in the help, whose text is fixed; the README describes them.
    OptionSpec{
        '\0', "tag", "TAG", Occurs::Many, "Run only tests with TAG (may be repeated)", false, true,
        [](Options& o, std::string_view tag) -> Applied {
            o.tags.emplace_back(tag);
            return {};
        }},
    OptionSpec{
        '\0', "skip-tag", "TAG", Occurs::Many, "Skip tests with TAG (may be repeated)", false, true,
        [](Options& o, std::string_view tag) -> Applied {
            o.skip_tags.emplace_back(tag);
            return {};
        }},
    OptionSpec{'\0', "repeat", "N", Occurs::Once, "Run the selected tests N times", false, true,
               apply_repeat},
    OptionSpec{'\0', "repeat-until-failure", "", Occurs::Once,
               "Run the selected tests again until a run fails (at most N times with --repeat)",
               false, true, kSet<&Options::repeat_until_failure>},
    OptionSpec{
        '\0', "parallel-suite", "SUITE", Occurs::Many,
        "Run the tests of SUITE on several threads of one process (may be repeated)", false, true,
        [](Options& o, std::string_view suite) -> Applied {
            o.parallel_suites.emplace_back(suite);
            return {};
        }},
};

constexpr std::size_t index_of(std::string_view long_name, char short_name = '\0') {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (kOptions[i].long_name == long_name && kOptions[i].short_name == short_name) {
            return i;
        }
    }
    throw "no such option";  // only reachable at compile time
}

}  // namespace harness::detail
