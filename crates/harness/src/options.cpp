/*
 * Turns the runner's command line into an Options value and writes the --help text, both driven by
 * one constexpr table of options. Parsing has two stages: scan checks how the arguments are
 * spelled and collects the raw values under each option's table index, then parse_options gives
 * those values their meaning. Because the second stage sees the whole command line at once, the
 * order of different options does not matter to it. Both stages stop at the first error and return
 * it as text. The raw values are views into the caller's arguments, which must stay alive until
 * parsing returns.
 */
#include "options.hpp"

#include <array>
#include <charconv>

namespace harness::detail {
namespace {

// Decides in scan whether an option uses up the rest of its argument or the next one, and in
// help_text whether its hint is printed.
enum class Takes : std::uint8_t { Nothing, Value };
// Many lets an option be repeated, with its values kept in the order given; a repeated Once option
// is an error, even when both uses agree.
enum class Occurs : std::uint8_t { Once, Many };

// One row of the table. Either name may be missing, but not both, or nothing on the command line
// could select the row.
struct OptionSpec {
    char short_name;  // '\0' when the option has none
    std::string_view long_name;
    Takes takes;
    Occurs occurs;
    // Printed after the option's name, and only when it takes a value.
    std::string_view hint;
    std::string_view help;  // lines separated by '\n'
    bool shown;             // listed by --help
};

// The order of this table is the order of the help text.
constexpr std::array kOptions = {
    OptionSpec{'\0', "include-ignored", Takes::Nothing, Occurs::Once, "",
               "Run ignored and not ignored tests", true},
    OptionSpec{'\0', "ignored", Takes::Nothing, Occurs::Once, "", "Run only ignored tests", true},
    OptionSpec{'\0', "force-run-in-process", Takes::Nothing, Occurs::Once, "",
               "Run tests inside the runner's own process, even in a build that ends\n"
               "the process on a failed check (unstable)",
               true},
    OptionSpec{'\0', "exclude-should-panic", Takes::Nothing, Occurs::Once, "",
               "Leave out tests that are expected to fail (unstable)", true},
    OptionSpec{'\0', "test", Takes::Nothing, Occurs::Once, "", "Run tests and not benchmarks",
               true},
    OptionSpec{'\0', "bench", Takes::Nothing, Occurs::Once, "", "Run benchmarks instead of tests",
               true},
    OptionSpec{'\0', "list", Takes::Nothing, Occurs::Once, "", "List all tests and benchmarks",
               true},
    OptionSpec{'\0', "fail-fast", Takes::Nothing, Occurs::Once, "",
               "Don't start new tests after the first failure", true},
    OptionSpec{'h', "help", Takes::Nothing, Occurs::Once, "", "Display this message", true},
    OptionSpec{'\0', "logfile", Takes::Value, Occurs::Once, "PATH",
               "Write logs to the specified file (deprecated)", true},
    OptionSpec{'\0', "no-capture", Takes::Nothing, Occurs::Once, "",
               "don't capture stdout/stderr of each task, allow printing directly", true},
    OptionSpec{'\0', "nocapture", Takes::Nothing, Occurs::Once, "",
               "Deprecated, use `--no-capture`", false},
    OptionSpec{'\0', "test-threads", Takes::Value, Occurs::Once, "n_threads",
               "Number of threads used for running tests in parallel", true},
    OptionSpec{'\0', "skip", Takes::Value, Occurs::Many, "FILTER",
               "Skip tests whose names contain FILTER (this flag can be used multiple times)",
               true},
    OptionSpec{'q', "quiet", Takes::Nothing, Occurs::Once, "",
               "Display one character per test instead of one line. Alias to --format=terse", true},
    OptionSpec{'\0', "exact", Takes::Nothing, Occurs::Once, "",
               "Exactly match filters rather than by substring", true},
    OptionSpec{'\0', "color", Takes::Value, Occurs::Once, "auto|always|never",
               "Configure coloring of output:\n"
               "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
               "always = always colorize output;\n"
               "never  = never colorize output;",
               true},
    OptionSpec{'\0', "format", Takes::Value, Occurs::Once, "pretty|terse|json|junit",
               "Configure formatting of output:\n"
               "pretty = Print verbose output;\n"
               "terse  = Display one character per test;\n"
               "json   = Output a json document;\n"
               "junit  = Output a JUnit document",
               true},
    OptionSpec{'\0', "show-output", Takes::Nothing, Occurs::Once, "",
               "Show captured stdout of successful tests", true},
    OptionSpec{'Z', "", Takes::Value, Occurs::Once, "unstable-options",
               "Enable the options marked unstable; the only value is unstable-options", true},
    OptionSpec{'\0', "report-time", Takes::Nothing, Occurs::Once, "",
               "Show the execution time of each test (unstable). Warning and critical\n"
               "times come from SERVICE_TEST_TIME_UNIT, SERVICE_TEST_TIME_INTEGRATION and\n"
               "SERVICE_TEST_TIME_DOCTEST, each WARN_MS,CRITICAL_MS.\n"
               "Not available with --format terse",
               true},
    OptionSpec{'\0', "ensure-time", Takes::Nothing, Occurs::Once, "",
               "Fail a test that runs past its critical time (unstable); the limits are\n"
               "the same as for --report-time",
               true},
    OptionSpec{'\0', "shuffle", Takes::Nothing, Occurs::Once, "", "Run tests in random order",
               true},
    OptionSpec{'\0', "shuffle-seed", Takes::Value, Occurs::Once, "SEED",
               "Run tests in random order; seed the random number generator with SEED", true},
};

// Both names must match, so an option that has a letter is found only when the letter is passed
// too. A name that is not in the table makes the constants below fail to compile, which keeps them
// in step when rows are moved, renamed or removed.
constexpr std::size_t index_of(std::string_view long_name, char short_name = '\0') {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (kOptions[i].long_name == long_name && kOptions[i].short_name == short_name) {
            return i;
        }
    }
    throw "no such option";  // only reachable at compile time
}

// Indices into kOptions, checked when the table is compiled.
constexpr std::size_t kIncludeIgnored = index_of("include-ignored");
constexpr std::size_t kIgnored = index_of("ignored");
constexpr std::size_t kForceRunInProcess = index_of("force-run-in-process");
constexpr std::size_t kExcludeShouldPanic = index_of("exclude-should-panic");
constexpr std::size_t kTest = index_of("test");
constexpr std::size_t kBench = index_of("bench");
constexpr std::size_t kList = index_of("list");
constexpr std::size_t kFailFast = index_of("fail-fast");
constexpr std::size_t kHelp = index_of("help", 'h');
constexpr std::size_t kLogfile = index_of("logfile");
constexpr std::size_t kNoCapture = index_of("no-capture");
// The old spelling has a row of its own, so giving both spellings does not count as a repeat;
// parse_options joins the two.
constexpr std::size_t kNocaptureOld = index_of("nocapture");
constexpr std::size_t kTestThreads = index_of("test-threads");
constexpr std::size_t kSkip = index_of("skip");
constexpr std::size_t kQuiet = index_of("quiet", 'q');
constexpr std::size_t kExact = index_of("exact");
constexpr std::size_t kColor = index_of("color");
constexpr std::size_t kFormat = index_of("format");
constexpr std::size_t kShowOutput = index_of("show-output");
// This row has no long name, so the letter alone identifies it.
constexpr std::size_t kZ = index_of("", 'Z');
constexpr std::size_t kReportTime = index_of("report-time");
constexpr std::size_t kEnsureTime = index_of("ensure-time");
constexpr std::size_t kShuffle = index_of("shuffle");
constexpr std::size_t kShuffleSeed = index_of("shuffle-seed");

// The name an error message uses for an option: its long name, else its letter.
std::string display_name(const OptionSpec& spec) {
    // The name carries no dashes, so a repeated -Z is reported as Option 'Z' given more than once.
    return spec.long_name.empty() ? std::string(1, spec.short_name) : std::string(spec.long_name);
}

// Puts only `name` in quotes; the callers supply any spaces around it. "Option ", "list" and "
// given more than once" make: Option 'list' given more than once.
std::string quoted_message(std::string_view before, std::string_view name, std::string_view after) {
    std::string message(before);
    message += '\'';
    message += name;
    message += '\'';
    message += after;
    return message;
}

// Length of the character that starts `text`: a whole UTF-8 sequence where
// one starts there, else a single byte, so "-é" is reported as 'é'.
std::size_t first_char_length(std::string_view text) {
    // `text` must not be empty; scan calls this only while letters remain.
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    // Looser than a full UTF-8 check: overlong forms and surrogates pass, which is enough for
    // choosing what an error message quotes. Lead bytes from F8 up, and stray continuation bytes,
    // count as single bytes.
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC2) {
        length = 2;
    }
    // A sequence cut off by the end of the argument is taken as one byte, so the caller never
    // removes more than there is.
    if (length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

// What the scan found: every value given per option (flags record an empty
// value), and the free arguments.
struct Scan {
    // Indexed like kOptions, so the k constants work here directly.
    std::array<std::vector<std::string_view>, kOptions.size()> given;
    std::vector<std::string_view> free;

    // Counts entries, not their content: --logfile= is present with an empty value.
    [[nodiscard]] bool present(std::size_t option) const { return !given[option].empty(); }
    // The first value is the only one for a Once option, because scan refuses repeats. An option
    // that may occur many times has to be read from `given`.
    [[nodiscard]] std::optional<std::string_view> value(std::size_t option) const {
        if (given[option].empty()) {
            return std::nullopt;
        }
        return given[option].front();
    }
};

// Splits the arguments into options and free arguments without judging what the values mean.
// Unknown names, missing values and unwanted values are reported as they are met; repeats only
// after the last argument.
std::expected<Scan, std::string> scan(std::span<const std::string_view> args) {
    Scan result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Everything after the marker is free, even with a leading dash, and the marker itself is
        // dropped. execute_isolated depends on this: it passes --exact, then --, then the test's
        // name, so a name that looks like an option still arrives as a filter.
        if (arg == "--") {
            result.free.insert(result.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               args.end());
            break;
        }
        // An empty argument and a lone dash are free arguments too, and free arguments may stand
        // between options.
        if (arg.size() < 2 || arg[0] != '-') {
            result.free.push_back(arg);
            continue;
        }

        // One argument names one long option or a group of short ones; an
        // option that takes a value takes the rest of its argument, or else
        // the next argument whatever it looks like.
        std::vector<std::pair<std::size_t, std::string>> named;  // option, name as written
        // Belongs to the last option named in this argument. Empty optional and empty text differ:
        // --skip= gives an empty value, while --skip takes the next argument.
        std::optional<std::string_view> inline_value;
        if (arg[1] == '-') {
            std::string_view name = arg.substr(2);
            // Only the first equals sign splits, so --skip=a=b gives the value a=b.
            if (const auto eq = name.find('='); eq != std::string_view::npos) {
                inline_value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            // The table's size stands for "not found", since no row has that index.
            std::size_t found = kOptions.size();
            for (std::size_t k = 0; k < kOptions.size(); ++k) {
                // Names must match in full; abbreviations are not accepted. The check for an empty
                // name keeps a bare --= from selecting the row that has only a letter.
                if (!kOptions[k].long_name.empty() && kOptions[k].long_name == name) {
                    found = k;
                }
            }
            if (found == kOptions.size()) {
                return std::unexpected(quoted_message("Unrecognized option: ", name, ""));
            }
            named.emplace_back(found, std::string(name));
        } else {
            std::string_view rest = arg.substr(1);
            while (!rest.empty()) {
                const std::string_view letter = rest.substr(0, first_char_length(rest));
                rest.remove_prefix(letter.size());
                std::size_t found = kOptions.size();
                for (std::size_t k = 0; k < kOptions.size(); ++k) {
                    // A multi-byte character cannot be an option letter, but it is still cut off
                    // whole so that the error shows it intact.
                    if (letter.size() == 1 && kOptions[k].short_name == letter[0]) {
                        found = k;
                    }
                }
                if (found == kOptions.size()) {
                    return std::unexpected(quoted_message("Unrecognized option: ", letter, ""));
                }
                named.emplace_back(found, std::string(letter));
                // The first option that takes a value ends the group: -qZunstable-options names q,
                // then Z with the value unstable-options. An equals sign is not skipped here, so
                // -Z=x gives the value =x.
                if (kOptions[found].takes == Takes::Value && !rest.empty()) {
                    inline_value = rest;
                    break;
                }
            }
        }

        // An option that takes a value is always the last in `named`: either it took the rest of
        // the group, or nothing was left after it. So the values handled below can belong to no
        // other option.
        for (std::size_t n = 0; n < named.size(); ++n) {
            const auto& [option, written] = named[n];
            const bool last = n + 1 == named.size();
            if (kOptions[option].takes == Takes::Nothing) {
                // Reached only by long options such as --list=x, because in a group of letters an
                // inline value is set only for an option that takes one.
                if (last && inline_value) {
                    return std::unexpected(
                        quoted_message("Option ", written, " does not take an argument"));
                }
                // The empty entry is what makes present() true for a flag.
                result.given[option].emplace_back();
            } else if (inline_value) {
                result.given[option].push_back(*inline_value);
            } else if (i + 1 < args.size()) {
                // Advancing the outer index keeps the value from being scanned again as an
                // argument. The value may look like an option, or even be the -- marker: --skip
                // --list skips tests by the text --list and lists nothing.
                result.given[option].push_back(args[++i]);
            } else {
                return std::unexpected(quoted_message("Argument to option ", written, " missing"));
            }
        }
    }

    // Counting per row catches mixed spellings: -q --quiet puts two entries under one index. With
    // several repeated options, the first in table order is reported, not the first on the command
    // line.
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].occurs == Occurs::Once && result.given[k].size() > 1) {
            return std::unexpected(
                quoted_message("Option ", display_name(kOptions[k]), " given more than once"));
        }
    }
    return result;
}

// Digits only: no sign, no blanks. Describes the failure when there is one.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text) {
    // The unsigned type makes from_chars refuse a minus sign, and it never accepts a plus sign or
    // leading blanks.
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Tested first, so that a number above 18446744073709551615 is called too large rather than
    // not a number.
    if (error == std::errc::result_out_of_range) {
        return std::unexpected(quoted_message("", text, " is too large"));
    }
    // from_chars stops quietly at the first character that is not a digit: 12x parses as 12, and
    // only the comparison with the end rejects it. Empty text gives an error code instead.
    if (error != std::errc{} || stop != end) {
        return std::unexpected(quoted_message("", text, " is not a number"));
    }
    return value;
}

// `what` is a whole phrase, so options and format values share the wording.
std::string unstable_refusal(std::string_view what) {
    return std::string(what) + " is unstable and needs -Z unstable-options";
}

}  // namespace

// Gives the first problem found, in the order of the checks below. `unstable_permitted` says
// whether -Z may be used at all; even when it is true, the unstable features stay off until -Z is
// given.
std::expected<Options, std::string> parse_options(std::span<const std::string_view> args,
                                                  bool unstable_permitted) {
    auto scanned = scan(args);
    if (!scanned) {
        return std::unexpected(std::move(scanned.error()));
    }
    const Scan& s = *scanned;
    Options options;
    // Help wins over every check below, so --help --test-threads=abc still succeeds, with all
    // other fields at their defaults. It does not hide errors from scan, such as an unknown
    // option.
    if (s.present(kHelp)) {
        options.help = true;
        return options;
    }

    bool unstable = false;
    if (const auto z = s.value(kZ)) {
        // Permission is checked before the value, so without it any -Z gets this message, whatever
        // its value.
        if (!unstable_permitted) {
            return std::unexpected(
                "the option -Z is only accepted where unstable features are permitted (build "
                "option SERVICE_UNSTABLE_TESTS, or SERVICE_TEST_UNSTABLE=1)");
        }
        if (*z != "unstable-options") {
            return std::unexpected(quoted_message("Unrecognized argument to -Z: ", *z,
                                                  " (the only one is unstable-options)"));
        }
        unstable = true;
    }
    // A new unstable option must be added to this list, or it will work without -Z. As scan has
    // already read everything, -Z may come before or after the options it enables.
    for (const std::size_t gated : {kForceRunInProcess, kExcludeShouldPanic, kFailFast, kReportTime,
                                    kEnsureTime, kShuffle, kShuffleSeed}) {
        if (s.present(gated) && !unstable) {
            return std::unexpected(
                unstable_refusal("the option --" + std::string(kOptions[gated].long_name)));
        }
    }
    options.force_run_in_process = s.present(kForceRunInProcess);
    options.exclude_should_panic = s.present(kExcludeShouldPanic);
    options.fail_fast = s.present(kFailFast);
    options.report_time = s.present(kReportTime);
    options.ensure_time = s.present(kEnsureTime);
    // Reflects --shuffle alone. With only --shuffle-seed this stays false and shuffle_seed is set,
    // so code that reads Options has to look at both.
    options.shuffle = s.present(kShuffle);
    // Any number is accepted as a seed, 0 included.
    if (const auto seed = s.value(kShuffleSeed)) {
        auto number = parse_number(*seed);
        if (!number) {
            return std::unexpected(
                "argument for --shuffle-seed must be a number (error: " + number.error() + ")");
        }
        options.shuffle_seed = *number;
    }

    const bool include_ignored = s.present(kIncludeIgnored);
    const bool only_ignored = s.present(kIgnored);
    // The two flags ask for different values of the single field run_ignored, so neither could be
    // honoured without dropping the other.
    if (include_ignored && only_ignored) {
        return std::unexpected(
            "the options --include-ignored and --ignored are mutually exclusive");
    }
    options.run_ignored = include_ignored ? RunIgnored::Yes
                          : only_ignored  ? RunIgnored::Only
                                          : RunIgnored::No;

    options.exact = s.present(kExact);
    options.list = s.present(kList);
    // Only --bench by itself turns tests off: no flag gives true, --test gives true, --bench gives
    // false, and both together give true.
    options.run_tests = !s.present(kBench) || s.present(kTest);
    options.show_output = s.present(kShowOutput);
    options.no_capture = s.present(kNoCapture) || s.present(kNocaptureOld);
    if (const auto path = s.value(kLogfile)) {
        options.logfile = std::string(*path);
    }
    for (const std::string_view filter : s.free) {
        options.filters.emplace_back(filter);
    }
    // Read from the full list, because value() would return just the first --skip.
    for (const std::string_view skip : s.given[kSkip]) {
        options.skip.emplace_back(skip);
    }

    if (const auto threads = s.value(kTestThreads)) {
        // Makes the cast below lossless; a target with a narrower size_t fails to compile here
        // instead of cutting off large counts.
        static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
        auto number = parse_number(*threads);
        if (!number) {
            return std::unexpected(
                "argument for --test-threads must be a number > 0 (error: " + number.error() + ")");
        }
        // parse_number accepts 0, so it needs a refusal of its own. Without the option,
        // test_threads keeps its default.
        if (*number == 0) {
            return std::unexpected("argument for --test-threads must not be 0");
        }
        options.test_threads = static_cast<std::size_t>(*number);
    }

    // The spelling must match exactly, capitals included; an empty value is refused like any other
    // unknown one.
    if (const auto color = s.value(kColor)) {
        if (*color == "auto") {
            options.color = ColorChoice::Auto;
        } else if (*color == "always") {
            options.color = ColorChoice::Always;
        } else if (*color == "never") {
            options.color = ColorChoice::Never;
        } else {
            return std::unexpected("argument for --color must be auto, always, or never (was " +
                                   std::string(*color) + ")");
        }
    }

    if (const auto format = s.value(kFormat)) {
        if (*format == "pretty") {
            options.format = Format::Pretty;
        } else if (*format == "terse") {
            options.format = Format::Terse;
        } else if (*format == "json" || *format == "junit") {
            // These two are gated here rather than in the list above because --format itself is
            // stable and only these values need -Z.
            if (!unstable) {
                return std::unexpected(unstable_refusal("the format " + std::string(*format)));
            }
            options.format = *format == "json" ? Format::Json : Format::Junit;
        } else {
            return std::unexpected(
                "argument for --format must be pretty, terse, json or junit (was " +
                std::string(*format) + ")");
        }
    } else if (s.present(kQuiet)) {
        // Used only when --format is absent, so an explicit format wins: -q --format=pretty gives
        // Pretty.
        options.format = Format::Terse;
    }
    return options;
}

// Builds the option list from the table, so a new row shows up without a change here; the sections
// after it are fixed text and must be kept up to date by hand.
std::string help_text(std::string_view program) {
    std::string text = "Usage: ";
    text += program.empty() ? std::string_view("...") : program;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    constexpr std::string_view kHelpIndent = "            ";
    for (const OptionSpec& spec : kOptions) {
        // Hidden rows are still accepted by scan.
        if (!spec.shown) {
            continue;
        }
        text += "    ";
        if (spec.short_name != '\0') {
            text += '-';
            text += spec.short_name;
            // A row with only a letter gets no comma, so -Z is followed directly by its hint.
            text += spec.long_name.empty() ? "" : ", ";
        } else {
            // As wide as a letter with its dash, comma and space, so the long names line up.
            text += "    ";
        }
        if (!spec.long_name.empty()) {
            text += "--";
            text += spec.long_name;
        }
        if (spec.takes == Takes::Value) {
            text += ' ';
            text += spec.hint;
        }
        text += '\n';
        std::string_view help = spec.help;
        // Takes one line per pass so that each gets the indent. The last line has no newline: find
        // gives npos, substr then takes all that is left, and the empty view ends the loop.
        while (!help.empty()) {
            const std::size_t end = help.find('\n');
            text += kHelpIndent;
            text += help.substr(0, end);
            text += '\n';
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    // The raw string starts with a newline, which leaves a blank line after the last option.
    text += R"(
Filters:
    Every free argument is a filter: a test runs when its name contains at
    least one filter (with --exact: equals one). --skip then removes every test
    whose name contains its text (with --exact: equals it). Tests start in the
    byte order of their names.

Parallel running:
    Tests run on worker threads, at most --test-threads at a time; without the
    option, SERVICE_TEST_THREADS sets the number, else the number of
    processors. With more than one thread, results print as tests finish.

Output capture:
    What a test writes to standard output or standard error is held back and
    shown only if the test fails (all tests' with --show-output). --no-capture,
    or SERVICE_TEST_NOCAPTURE set to anything but 0, lets it through at once.
    SERVICE_TEST_BACKTRACE=1 prints a stack trace with every failed check.

Unstable options:
    Options marked unstable, and the json and junit formats, need
    -Z unstable-options, which a runner accepts only when it was built with
    SERVICE_UNSTABLE_TESTS=ON or SERVICE_TEST_UNSTABLE=1 is set.
)";
    return text;
}

}  // namespace harness::detail
