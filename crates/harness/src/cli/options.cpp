/*
 * Turns the command-line arguments into an Options record and writes the help text, both driven by
 * the one table kOptions. The work runs in passes: scan sorts the arguments by syntax alone into
 * values per table row and free arguments, then parse_options answers --help, opens the unstable
 * options, refuses unstable rows that were not opened, and calls the apply functions in table
 * order. Rules that span several options come last, when the single values are in place. The
 * passes share no state beyond the Scan and Options objects of one call, and the first failure
 * ends the parse and travels back as the error text of a std::expected.
 */
#include "cli/options.hpp"

#include <array>
#include <charconv>

#include "io/text.hpp"

namespace harness::detail {
namespace {

using Applied = std::expected<void, std::string>;
// Records one value of an option in `options` (flags receive an empty
// value), or says why the value is refused.
using Apply = Applied (*)(Options& options, std::string_view value);

// Once makes scan refuse a second use under either spelling, so -q --quiet fails. The apply
// function of a Many row runs once per value, in command-line order, and appends.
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

    // The hint doubles as the marker for a value. A row with an empty hint has an empty value
    // recorded for it, and --name=value is refused, so an apply function that reads its value
    // needs a hint in its row. The -Z row takes a value through its hint although its apply is
    // null.
    [[nodiscard]] constexpr bool takes_value() const { return !hint.empty(); }
};

// Puts `name` in single quotes between the two texts: "Option ", "list" and " does not take an
// argument" give: Option 'list' does not take an argument.
std::string quoted_message(std::string_view before, std::string_view name, std::string_view after) {
    std::string message(before);
    message += '\'';
    message += name;
    message += '\'';
    message += after;
    return message;
}

}  // namespace

// Takes decimal digits and nothing else. For an unsigned type from_chars accepts no sign, and it
// skips no blanks, so "-1", "+4", " 4" and the empty text are refused as not a number, while "007"
// gives 7.
std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // 18446744073709551616, one more than 64 bits can hold, ends here. from_chars leaves `value`
    // untouched on overflow, so without this return the caller could not tell the result from a
    // real 0.
    if (error == std::errc::result_out_of_range) {
        return std::unexpected(quoted_message("", text, " is too large"));
    }
    // A number at the front is not enough: "12x" parses without an error, but `stop` then points
    // at the x instead of `end`.
    if (error != std::errc{} || stop != end) {
        return std::unexpected(quoted_message("", text, " is not a number"));
    }
    return value;
}

namespace {

// parse_thread_count keeps a zero apart from text that is no number, and that choice selects the
// wording here. For "x" the message ends in (error: 'x' is not a number); a zero has no reason
// text to add.
Applied apply_threads(Options& options, std::string_view value) {
    auto count = parse_thread_count(value);
    if (!count) {
        return std::unexpected(count.error().zero
                                   ? std::string("argument for --test-threads must not be 0")
                                   : "argument for --test-threads must be a number > 0 (error: " +
                                         count.error().reason + ")");
    }
    options.test_threads = *count;
    return {};
}

// Compares whole words with their case, so "Always" is refused, as is the empty value that
// --color= supplies. On refusal options.color keeps what it had.
Applied apply_color(Options& options, std::string_view value) {
    if (value == "auto") {
        options.color = ColorChoice::Auto;
    } else if (value == "always") {
        options.color = ColorChoice::Always;
    } else if (value == "never") {
        options.color = ColorChoice::Never;
    } else {
        return std::unexpected("argument for --color must be auto, always, or never (was " +
                               std::string(value) + ")");
    }
    return {};
}

Applied apply_format(Options& options, std::string_view value) {
    if (value == "pretty") {
        options.format = Format::Pretty;
    } else if (value == "terse") {
        options.format = Format::Terse;
    } else if (value == "json" || value == "junit") {
        // Whether --format is unstable depends on its value, which the `unstable` column of the
        // table cannot express, so the check sits here. It relies on open_unstable having set the
        // flag before the apply functions run.
        if (!options.unstable_options) {
            return std::unexpected("the format " + std::string(value) +
                                   " is unstable and needs -Z unstable-options");
        }
        // Only "json" and "junit" reach this line, so a value that is not json must be junit.
        options.format = value == "json" ? Format::Json : Format::Junit;
    } else {
        return std::unexpected("argument for --format must be pretty, terse, json or junit (was " +
                               std::string(value) + ")");
    }
    return {};
}

// Zero is a valid seed, so there is no check for it as in apply_repeat. Only shuffle_seed is set:
// with --shuffle-seed alone options.shuffle stays false, and code that asks whether to shuffle has
// to look at both fields.
Applied apply_seed(Options& options, std::string_view value) {
    auto number = parse_decimal(value);
    if (!number) {
        return std::unexpected(
            "argument for --shuffle-seed must be a number (error: " + number.error() + ")");
    }
    options.shuffle_seed = *number;
    return {};
}

Applied apply_repeat(Options& options, std::string_view value) {
    auto number = parse_decimal(value);
    // The failed parse is tested first because *number may be read only when a value is there. The
    // message picks its reason the same way: "it is 0" for a parsed zero, otherwise the text from
    // parse_decimal.
    if (!number || *number == 0) {
        return std::unexpected("argument for --repeat must be a number > 0 (error: " +
                               (number ? std::string("it is 0") : number.error()) + ")");
    }
    // The cast drops no bits, since the static_assert in parse_thread_count stops the build where
    // std::size_t and std::uint64_t differ in size.
    options.repeat = static_cast<std::size_t>(*number);
    return {};
}

Applied apply_report_file(Options& options, std::string_view value) {
    // The first colon splits the value, so later ones belong to the path: "junit:out:1.xml" gives
    // the format junit and the path out:1.xml.
    const auto colon = value.find(':');
    const std::string_view format = value.substr(0, colon);
    // Without a colon, substr above returned the whole value, so a bare "json" would pass the
    // format check and is caught by the npos test. The second test refuses an empty path, as in
    // "json:".
    if (colon == std::string_view::npos || colon + 1 == value.size() ||
        (format != "json" && format != "junit")) {
        return std::unexpected("argument for --report-file must be json:PATH or junit:PATH (was " +
                               std::string(value) + ")");
    }
    // Appends, so each --report-file adds one more file. The path is copied out of the argument,
    // and neither its existence nor a repeated path is checked here.
    options.report_files.push_back({.format = format == "json" ? Format::Json : Format::Junit,
                                    .path = std::string(value.substr(colon + 1))});
    return {};
}

// A flag that sets one member of Options.
template <bool Options::* Member>
constexpr Apply kSet = [](Options& options, std::string_view) -> Applied {
    // The member is a template argument and not a capture, which lets the lambda convert to the
    // plain function pointer that the table stores.
    options.*Member = true;
    return {};
};

// The apply loop in parse_options skips rows with this value, so giving one to a new row has no
// effect until some other pass reads that row by its index.
constexpr Apply kNone = nullptr;

// The order of this table is the order of the help text, and the order in
// which the options are applied: a later row wins over an earlier one, so
// --format overrides -q.
constexpr std::array kOptions = {
    OptionSpec{'\0', "include-ignored", "", Occurs::Once, "Run ignored and not ignored tests", true,
               false,
               [](Options& o, std::string_view) -> Applied {
                   // --include-ignored and --ignored write the same member. If both are given the
                   // later row leaves Only here, but parse_options then refuses the pair, so that
                   // value never reaches the caller.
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
                   // This is not final: parse_options sets run_tests back to true after the apply
                   // loop when --test was given too.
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
                   // The value is a view into the caller's arguments, so a copy is stored and the
                   // Options record can outlive them.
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
                   // Called once for each --skip, so --skip a --skip b leaves a and b in that
                   // order. Duplicates are kept.
                   o.skip.emplace_back(filter);
                   return {};
               }},
    OptionSpec{'q', "quiet", "", Occurs::Once,
               "Display one character per test instead of one line. Alias to --format=terse", true,
               false,
               [](Options& o, std::string_view) -> Applied {
                   // The --format row lies further down the table, so its value replaces this one
                   // even when -q comes last on the command line.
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
            // --tag and --skip-tag fill separate lists, and a tag named in both is not refused
            // here.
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
            // The suite name is stored as written. Whether such a suite exists is not checked
            // during parsing.
            o.parallel_suites.emplace_back(suite);
            return {};
        }},
};

constexpr std::size_t index_of(std::string_view long_name, char short_name = '\0') {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        // Both names must match, so a row that has a letter is found only when the letter is
        // passed too: index_of("help") without 'h' would not compile.
        if (kOptions[i].long_name == long_name && kOptions[i].short_name == short_name) {
            return i;
        }
    }
    throw "no such option";  // only reachable at compile time
}

// The rows that the passes after the scan read by name.
constexpr std::size_t kIncludeIgnored = index_of("include-ignored");
// These indices are computed from the table, so rows can move without an edit here, while renaming
// one of these rows stops the build instead of reading the wrong row.
constexpr std::size_t kIgnored = index_of("ignored");
constexpr std::size_t kTest = index_of("test");
constexpr std::size_t kHelp = index_of("help", 'h');
constexpr std::size_t kZ = index_of("", 'Z');

// The name an error message uses for an option: its long name, else its letter.
std::string display_name(const OptionSpec& spec) {
    // A second -Z is therefore reported as Option 'Z', and a second -q as Option 'quiet',
    // whichever spelling was used.
    return spec.long_name.empty() ? std::string(1, spec.short_name) : std::string(spec.long_name);
}

// What the scan found: every value given per option (flags record an empty
// value), and the free arguments.
struct Scan {
    // Runs parallel to kOptions: given[k] belongs to row k. The views point into the caller's
    // arguments and are valid only as long as those are.
    std::array<std::vector<std::string_view>, kOptions.size()> given;
    std::vector<std::string_view> free;

    // Works for flags as well, because scan records an empty view for each use; the list is empty
    // only if the option was not given.
    [[nodiscard]] bool present(std::size_t option) const { return !given[option].empty(); }
};

// An option as written in one argument, and the value written with it.
struct Named {
    // The index of the row in kOptions, and so also in Scan::given.
    std::size_t option;
    // The name without dashes or value, for error messages that repeat the user's own spelling: q
    // for -q, quiet for --quiet.
    std::string_view written;
};

// Needs the full name, so "--form" does not stand for --format. Rows without a long name are
// passed over; otherwise the empty name in "--=x" would match the -Z row.
std::optional<std::size_t> find_long(std::string_view name) {
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (!kOptions[k].long_name.empty() && kOptions[k].long_name == name) {
            return k;
        }
    }
    return std::nullopt;
}

// A letter of more than one byte matches no row, since short names are single chars. The size test
// also keeps letter[0] from being read on an empty view.
std::optional<std::size_t> find_short(std::string_view letter) {
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (letter.size() == 1 && kOptions[k].short_name == letter[0]) {
            return k;
        }
    }
    return std::nullopt;
}

// Splits one argument that starts with a dash into the options it names: one
// long option, or a group of short ones where an option that takes a value
// takes the rest of the argument. `inline_value` receives that value.
std::expected<std::vector<Named>, std::string> split_argument(
    std::string_view arg, std::optional<std::string_view>& inline_value) {
    std::vector<Named> named;
    // The caller must pass at least two characters, the first a dash, and must have dealt with a
    // bare "--"; scan does both before it calls.
    if (arg[1] == '-') {
        std::string_view name = arg.substr(2);
        // Splits at the first equals sign, so "--skip=a=b" names skip with the value a=b. The
        // value is taken before `name` is cut, because the cut drops that part of the view.
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto found = find_long(name);
        if (!found) {
            // Shows the name without its value: "--bogus=1" is reported as 'bogus'.
            return std::unexpected(quoted_message("Unrecognized option: ", name, ""));
        }
        named.push_back({*found, name});
        return named;
    }
    std::string_view rest = arg.substr(1);
    while (!rest.empty()) {
        // A whole UTF-8 sequence where one starts, so "-é" is reported as 'é'.
        const std::string_view letter = rest.substr(0, next_code_point(rest, 0).length);
        // The letter is removed before the lookup, so that `rest` below holds just what follows
        // it, which is the value if this option takes one.
        rest.remove_prefix(letter.size());
        const auto found = find_short(letter);
        if (!found) {
            return std::unexpected(quoted_message("Unrecognized option: ", letter, ""));
        }
        named.push_back({*found, letter});
        // In "-qZunstable-options" q is a flag and the loop goes on; Z takes a value, so the
        // remaining "unstable-options" becomes that value and ends the group. With nothing left,
        // as in "-Z", inline_value stays unset and scan turns to the next argument. An equals sign
        // is not special here and would become part of the value.
        if (kOptions[*found].takes_value() && !rest.empty()) {
            inline_value = rest;
            break;
        }
    }
    return named;
}

// Reads the arguments' syntax: which option each argument names, and the
// value each takes, from its own argument or else the next one whatever it
// looks like. Knows nothing of what the values mean.
std::expected<Scan, std::string> scan(std::span<const std::string_view> args) {
    Scan result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Everything after the first "--" is free, even text that looks like an option. A "--"
        // that an earlier option took as its value never gets to this test.
        if (arg == "--") {
            result.free.insert(result.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               args.end());
            break;
        }
        // A lone "-" and an empty argument are free arguments. The size test also gives
        // split_argument the second character it reads without a check.
        if (arg.size() < 2 || arg[0] != '-') {
            result.free.push_back(arg);
            continue;
        }
        std::optional<std::string_view> inline_value;
        auto named = split_argument(arg, inline_value);
        if (!named) {
            return std::unexpected(std::move(named.error()));
        }
        for (std::size_t n = 0; n < named->size(); ++n) {
            const auto& [option, written] = (*named)[n];
            // An inline value belongs to the last option of the argument. In "-qZunstable-options"
            // the flag q comes first and must not be blamed for the value of Z.
            const bool last = n + 1 == named->size();
            if (!kOptions[option].takes_value()) {
                // Reached by the long form, as in "--list=x". Even "--list=" is refused, because
                // inline_value is then set, though empty.
                if (last && inline_value) {
                    return std::unexpected(
                        quoted_message("Option ", written, " does not take an argument"));
                }
                // The empty view counts the use, which both present() and the check for repeated
                // options below depend on.
                result.given[option].emplace_back();
            } else if (inline_value) {
                result.given[option].push_back(*inline_value);
            } else if (i + 1 < args.size()) {
                // Advancing `i` consumes the next argument, so the outer loop does not read it
                // again as an option or a filter. An option that takes a value ends its group, so
                // at most one argument is consumed this way.
                result.given[option].push_back(args[++i]);
            } else {
                return std::unexpected(quoted_message("Argument to option ", written, " missing"));
            }
        }
    }
    // Runs after the whole scan, so an unknown option anywhere on the line is reported before a
    // repeated one. Of several repeated options the first in table order is named. --no-capture
    // and --nocapture are two rows and may be given together.
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].occurs == Occurs::Once && result.given[k].size() > 1) {
            return std::unexpected(
                quoted_message("Option ", display_name(kOptions[k]), " given more than once"));
        }
    }
    return result;
}

// -Z opens the unstable options, where the runner permits it at all.
Applied open_unstable(const Scan& s, bool unstable_permitted, Options& options) {
    // Without -Z the runner's permission does not matter, and unstable_options keeps its default
    // of false.
    if (!s.present(kZ)) {
        return {};
    }
    if (!unstable_permitted) {
        return std::unexpected(
            "the option -Z is only accepted where unstable features are permitted (build "
            "option SERVICE_UNSTABLE_TESTS, or SERVICE_TEST_UNSTABLE=1)");
    }
    // front() is the only value: present() has shown that there is one, and scan refuses a second
    // -Z.
    const std::string_view value = s.given[kZ].front();
    if (value != "unstable-options") {
        return std::unexpected(quoted_message("Unrecognized argument to -Z: ", value,
                                              " (the only one is unstable-options)"));
    }
    options.unstable_options = true;
    return {};
}

}  // namespace

// Separates two failures for the caller: `zero` for a number that parsed but is 0, and otherwise
// the reason text from parse_decimal.
std::expected<std::size_t, ThreadCountError> parse_thread_count(std::string_view text) {
    // The casts from the 64-bit result to std::size_t, here and in apply_repeat, rest on this
    // equality; on a narrower std::size_t they could cut a large count short.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(
            ThreadCountError{.zero = false, .reason = std::move(number.error())});
    }
    if (*number == 0) {
        return std::unexpected(ThreadCountError{.zero = true, .reason = {}});
    }
    return static_cast<std::size_t>(*number);
}

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args,
                                                  bool unstable_permitted) {
    // Syntax comes first, so an unknown or repeated option fails even beside --help.
    auto scanned = scan(args);
    if (!scanned) {
        return std::unexpected(std::move(scanned.error()));
    }
    const Scan& s = *scanned;
    Options options;
    // Returns before any value is judged, so "--format bogus -h" still yields help. The other
    // fields keep their defaults, also where valid options were given.
    if (s.present(kHelp)) {
        options.help = true;
        return options;
    }
    // Must come before the two loops below: the first reads unstable_options directly, and
    // apply_format reads it for json and junit.
    if (auto opened = open_unstable(s, unstable_permitted, options); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    // A pass of its own, ahead of the apply functions, so that "--repeat 0" without -Z is refused
    // as unstable and not for its value.
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].unstable && s.present(k) && !options.unstable_options) {
            return std::unexpected("the option --" + std::string(kOptions[k].long_name) +
                                   " is unstable and needs -Z unstable-options");
        }
    }
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        if (kOptions[k].apply == nullptr) {
            continue;
        }
        // Rows that were not given have an empty list, so their apply function is not called and
        // the defaults of Options remain.
        for (const std::string_view value : s.given[k]) {
            if (auto applied = kOptions[k].apply(options, value); !applied) {
                return std::unexpected(std::move(applied.error()));
            }
        }
    }

    // The rules that span options.
    if (s.present(kIncludeIgnored) && s.present(kIgnored)) {
        return std::unexpected(
            "the options --include-ignored and --ignored are mutually exclusive");
    }
    // Has to follow the apply loop, where --bench clears run_tests; set any earlier, this would be
    // overwritten.
    if (s.present(kTest)) {
        options.run_tests = true;  // --test wins over --bench
    }
    // Builds strings from the views, so the returned record holds no reference to `args`.
    options.filters.assign(s.free.begin(), s.free.end());
    return options;
}

// Prints the listed rows of kOptions in table order, each as a line of names followed by its help
// lines, and then a fixed text on the runner's behaviour. That text is not derived from the table,
// so a change in behaviour needs an edit there as well.
std::string help_text(std::string_view program) {
    std::string text = "Usage: ";
    text += program.empty() ? std::string_view("...") : program;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    constexpr std::string_view kHelpIndent = "            ";
    for (const OptionSpec& spec : kOptions) {
        if (!spec.listed) {
            continue;
        }
        text += "    ";
        // "-h, " and the four blanks of the other branch are equally wide, which lines up the long
        // names. The -Z row has no long name, so it gets no comma and reads "-Z unstable-options".
        if (spec.short_name != '\0') {
            text += '-';
            text += spec.short_name;
            text += spec.long_name.empty() ? "" : ", ";
        } else {
            text += "    ";
        }
        if (!spec.long_name.empty()) {
            text += "--";
            text += spec.long_name;
        }
        if (spec.takes_value()) {
            text += ' ';
            text += spec.hint;
        }
        text += '\n';
        // Takes one line off the front per round, so that each gets the indent. On the last line
        // `end` is npos: substr(0, npos) returns all that is left, and `help` becomes empty, which
        // ends the loop.
        for (std::string_view help = spec.help; !help.empty();) {
            const std::size_t end = help.find('\n');
            text += kHelpIndent;
            text += help.substr(0, end);
            text += '\n';
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
        if (spec.unstable) {
            text += kHelpIndent;
            text += "(unstable)\n";
        }
    }
    // The raw string opens with a line break, which leaves the blank line between the option list
    // and "Filters:".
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

Isolation, sharding and report files:
    SERVICE_TEST_ISOLATE=1 runs each test in a child process of its own, so a
    crash costs that test alone (0 runs them in this process). With
    TEST_TOTAL_SHARDS=N and TEST_SHARD_INDEX=I the runner runs every N-th test
    of the start order, from the I-th (counting from 0); the rest count as
    filtered out. TEST_SHARD_STATUS_FILE is touched at start. XML_OUTPUT_FILE
    keeps a JUnit document of the run at that path, valid as the run goes on.
    TEST_PREMATURE_EXIT_FILE is created at start and removed once the report
    is complete.

Unstable options:
    Options marked unstable, and the json and junit formats, need
    -Z unstable-options, which a runner accepts only when it was built with
    SERVICE_UNSTABLE_TESTS=ON or SERVICE_TEST_UNSTABLE=1 is set.
)";
    return text;
}

}  // namespace harness::detail
