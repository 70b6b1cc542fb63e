// The harness's option parser on argument vectors decoded from the bytes.
//
// Every refusal must be one of the runner's documented messages. Beyond
// that, the arguments are also read by a model of the command line written
// here from its rules (long options with two dashes and an optional
// "=value", groups of short letters, a value taken from the rest of its
// argument or else the next argument whatever it looks like, "--" ending the
// options, each option at most once except --skip), and the parser must
// agree with it: a refusal of the syntax exactly when the model finds one,
// help whenever it is asked for, otherwise a refusal exactly when some
// option's value or combination is not allowed, naming one such fault, and
// on success the options the model read. A success must also read back the
// same from a canonical spelling of itself.
//
// Input: the low bit of the first byte says whether the runner permits
// unstable features; the rest, split at NUL bytes (which no process argument
// can hold), is the argument vector.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "cli/options.hpp"

namespace {

using harness::detail::ColorChoice;
using harness::detail::Format;
using harness::detail::Options;
using harness::detail::parse_options;
using harness::detail::RunIgnored;

using Args = std::vector<std::string_view>;

// One row of the model's command line. `name` is also the key under which read() files what it
// finds, so an option's short and long form share one entry.
struct OptionRule {
    std::string_view name;  // the name an error message uses
    char letter;            // '\0' when there is no short form
    // False for Z alone, so "--Z" is an unknown option to long_rule() although "-Z" is known to
    // short_rule().
    bool long_form;
    // Decides what "=value" means: the value of an option that takes one, and a syntax fault on
    // one that does not.
    bool takes_value;
    // Looked at once the whole vector is read, so repeats count wherever they stand and in
    // whichever form they are written.
    bool repeatable;
};

// The two spellings of no-capture are separate rows, so giving both is not a repeat; expect()
// joins them. `-q --quiet`, on the other hand, counts twice under one name and is a syntax fault.
constexpr std::array kRules = {
    OptionRule{"include-ignored", '\0', true, false, false},
    OptionRule{"ignored", '\0', true, false, false},
    OptionRule{"force-run-in-process", '\0', true, false, false},
    OptionRule{"exclude-should-panic", '\0', true, false, false},
    OptionRule{"test", '\0', true, false, false},
    OptionRule{"bench", '\0', true, false, false},
    OptionRule{"list", '\0', true, false, false},
    OptionRule{"fail-fast", '\0', true, false, false},
    OptionRule{"help", 'h', true, false, false},
    OptionRule{"logfile", '\0', true, true, false},
    OptionRule{"no-capture", '\0', true, false, false},
    OptionRule{"nocapture", '\0', true, false, false},
    OptionRule{"test-threads", '\0', true, true, false},
    OptionRule{"skip", '\0', true, true, true},
    OptionRule{"quiet", 'q', true, false, false},
    OptionRule{"exact", '\0', true, false, false},
    OptionRule{"color", '\0', true, true, false},
    OptionRule{"format", '\0', true, true, false},
    OptionRule{"show-output", '\0', true, false, false},
    OptionRule{"Z", 'Z', false, true, false},
    OptionRule{"report-time", '\0', true, false, false},
    OptionRule{"ensure-time", '\0', true, false, false},
    OptionRule{"shuffle", '\0', true, false, false},
    OptionRule{"shuffle-seed", '\0', true, true, false},
    OptionRule{"report-file", '\0', true, true, true},
    OptionRule{"tag", '\0', true, true, true},
    OptionRule{"skip-tag", '\0', true, true, true},
    OptionRule{"repeat", '\0', true, true, false},
    OptionRule{"repeat-until-failure", '\0', true, false, false},
    OptionRule{"parallel-suite", '\0', true, true, true},
};

// Options that need -Z unstable-options by their mere presence. The json and junit formats need it
// too, but that hangs on a value, so expect() tests them where it reads --format. any_unstable()
// has to cover the same set plus those two formats.
constexpr std::array<std::string_view, 13> kUnstableOptions = {"force-run-in-process",
                                                               "exclude-should-panic",
                                                               "fail-fast",
                                                               "report-time",
                                                               "ensure-time",
                                                               "shuffle",
                                                               "shuffle-seed",
                                                               "report-file",
                                                               "tag",
                                                               "skip-tag",
                                                               "repeat",
                                                               "repeat-until-failure",
                                                               "parallel-suite"};
// The position is the enumerator: expect() casts an index to ColorChoice and canonical_args()
// casts back, so the order must be that of the enum.
constexpr std::array<std::string_view, 3> kColors = {"auto", "always", "never"};
// Indexed by Format in the same way: "pretty" is 0, "terse" 1, "json" 2 and "junit" 3.
constexpr std::array<std::string_view, 4> kFormats = {"pretty", "terse", "json", "junit"};
constexpr std::string_view kZNotPermitted =
    "the option -Z is only accepted where unstable features are permitted (build option "
    "SERVICE_UNSTABLE_TESTS, or SERVICE_TEST_UNSTABLE=1)";

// Matches the whole name, so an abbreviation such as "--skip-t" is unknown. The pointer goes into
// kRules and stays valid; null means no such option, which includes the empty name of "--=x".
const OptionRule* long_rule(std::string_view name) {
    const auto it = std::ranges::find_if(
        kRules, [&](const OptionRule& rule) { return rule.long_form && rule.name == name; });
    return it == kRules.end() ? nullptr : &*it;
}

const OptionRule* short_rule(char letter) {
    if (letter == '\0') {
        return nullptr;  // the mark of "no short form" in kRules
    }
    // Without the test above, '\0' would match the first row, include-ignored, which has no short
    // form.
    const auto it =
        std::ranges::find_if(kRules, [&](const OptionRule& rule) { return rule.letter == letter; });
    return it == kRules.end() ? nullptr : &*it;
}

// Splits `text` as the message shape prefix + blank + suffix; returns the
// blank when `text` has that shape.
std::optional<std::string_view> blank_of(std::string_view text, std::string_view prefix,
                                         std::string_view suffix) {
    // The length is tested first so that prefix and suffix cannot share characters. "Unrecognized
    // option: '" has 22 characters and both starts with that prefix and ends with "'", but 22 is
    // less than 22 + 1, so it is not of the shape; the subtraction below would wrap around.
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix)) {
        return std::nullopt;
    }
    // The blank may be empty. Callers test whether there is a blank, not whether it has text, so a
    // message about an empty value still counts.
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// What follows the prefix is the reason the parser gives for the bad number. The model does not
// predict that wording, so these three are compared by prefix and closing parenthesis only.
constexpr std::string_view kThreadsNumberPrefix =
    "argument for --test-threads must be a number > 0 (error: ";
constexpr std::string_view kSeedNumberPrefix =
    "argument for --shuffle-seed must be a number (error: ";
constexpr std::string_view kRepeatNumberPrefix =
    "argument for --repeat must be a number > 0 (error: ";

// Refusals of the arguments' syntax, found before any option's meaning.
bool is_syntax_refusal(std::string_view message) {
    return blank_of(message, "Argument to option '", "' missing") ||
           blank_of(message, "Unrecognized option: '", "'") ||
           blank_of(message, "Option '", "' given more than once") ||
           blank_of(message, "Option '", "' does not take an argument");
}

// Fails unless `message` has the shape of one of the documented refusals.
void check_documented(std::string_view message) {
    // This tests the shape alone, with any bytes in the blanks. Whether the fault named is one the
    // arguments really have is left to check_against_model().
    const bool documented =
        is_syntax_refusal(message) ||
        blank_of(message, "argument for --format must be pretty, terse, json or junit (was ",
                 ")") ||
        blank_of(message, "argument for --color must be auto, always, or never (was ", ")") ||
        message == "argument for --test-threads must not be 0" ||
        blank_of(message, kThreadsNumberPrefix, ")") || blank_of(message, kSeedNumberPrefix, ")") ||
        blank_of(message, kRepeatNumberPrefix, ")") ||
        message == "the options --include-ignored and --ignored are mutually exclusive" ||
        message == kZNotPermitted ||
        blank_of(message, "Unrecognized argument to -Z: '",
                 "' (the only one is unstable-options)") ||
        blank_of(message, "the option --", " is unstable and needs -Z unstable-options") ||
        blank_of(message, "the format ", " is unstable and needs -Z unstable-options") ||
        blank_of(message, "argument for --report-file must be json:PATH or junit:PATH (was ", ")");
    fuzz::check(documented, "a refusal is one of the documented messages");
}

// What the model read from the arguments.
struct Reading {
    // Once this is set the two members below may be incomplete, and nothing should be concluded
    // from them.
    bool syntax_fault = false;
    // Values stand in the order given, and a flag adds one empty view per appearance so that the
    // list's size counts repeats. The views point into the argument vector's text, which must
    // outlive the Reading.
    std::map<std::string_view, std::vector<std::string_view>> given;  // by rule name
    std::vector<std::string_view> free;

    [[nodiscard]] bool has(std::string_view name) const { return given.contains(name); }
    // The first value given. After sound syntax it is the only one for an option that is not
    // repeatable; repeatable options are read from `given` as a whole list.
    [[nodiscard]] std::optional<std::string_view> value(std::string_view name) const {
        const auto it = given.find(name);
        return it == given.end() ? std::nullopt : std::optional(it->second.front());
    }
};

// One walk from left to right, where a value-taking option may consume the argument after it. For
// {"-qZ", "unstable-options", "a"}, q is recorded as a flag, Z finds nothing after it in its group
// and takes "unstable-options", and "a" is left as a free argument.
Reading read(const Args& args) {
    Reading reading;
    for (std::size_t i = 0; i < args.size() && !reading.syntax_fault; ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            // The rest is copied untouched, so a second "--" or a "--list" after this point is a
            // free argument.
            reading.free.insert(reading.free.end(),
                                args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            break;
        }
        // An empty argument and a lone "-" are too short to be options and count as free.
        if (arg.size() < 2 || arg[0] != '-') {
            reading.free.push_back(arg);
            continue;
        }
        // The value of a value-taking option: the rest of its argument when
        // given, else the next argument.
        const auto take_value = [&](const OptionRule& rule, std::optional<std::string_view> rest) {
            // Present but empty is still a value: "--skip=" skips the empty text and leaves the
            // next argument alone.
            if (rest) {
                reading.given[rule.name].push_back(*rest);
            } else if (i + 1 < args.size()) {
                // Moving `i` keeps the outer loop from reading the value again. In {"--skip",
                // "--", "a"} the "--" becomes the value of skip and does not end the options.
                reading.given[rule.name].push_back(args[++i]);
            } else {
                reading.syntax_fault = true;
            }
        };
        if (arg[1] == '-') {
            const std::string_view body = arg.substr(2);
            // Only the first '=' splits, so "--logfile=a=b" has the value "a=b". With no '=' the
            // position is npos and the name below is the whole body.
            const std::size_t equals = body.find('=');
            const OptionRule* rule = long_rule(body.substr(0, equals));
            const std::optional<std::string_view> inline_value =
                equals == std::string_view::npos ? std::nullopt
                                                 : std::optional(body.substr(equals + 1));
            // "--list=" is a fault as well: the value is empty, but it was given to an option that
            // takes none.
            if (rule == nullptr || (!rule->takes_value && inline_value)) {
                reading.syntax_fault = true;
            } else if (rule->takes_value) {
                take_value(*rule, inline_value);
            } else {
                reading.given[rule->name].emplace_back();
            }
            continue;
        }
        // Each letter is looked up in turn until one takes a value or is unknown. '=' has no
        // special meaning here: "-q=x" fails at '=', while "-Z=x" gives Z the value "=x".
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionRule* rule = short_rule(arg[at]);
            if (rule == nullptr) {
                reading.syntax_fault = true;
                break;
            }
            if (rule->takes_value) {
                take_value(*rule,
                           at + 1 < arg.size() ? std::optional(arg.substr(at + 1)) : std::nullopt);
                // The value has used up the rest of the group, so its characters must not be read
                // as further letters.
                break;
            }
            reading.given[rule->name].emplace_back();
        }
    }
    for (const OptionRule& rule : kRules) {
        // has() comes before operator[], which would otherwise insert an empty list for each
        // absent option: has() would then report it as given, and value() would take the front of
        // an empty list.
        if (!rule.repeatable && reading.has(rule.name) && reading.given[rule.name].size() > 1) {
            reading.syntax_fault = true;
        }
    }
    return reading;
}

// A decimal number as the runner reads one. Plain digits are read; a value
// with a sign is left open (the rules do not say), anything else is not a
// number.
enum class NumberKind : std::uint8_t { Number, TooLarge, Open, NotANumber };
// `value` has a meaning only for NumberKind::Number and is 0 for the other kinds.
struct ReadNumber {
    NumberKind kind;
    std::uint64_t value = 0;
};

ReadNumber read_number(std::string_view text) {
    // Whatever follows the plus sign is left open, so both "+5" and "+x" are Open. A lone "+" and
    // a leading minus fall through to NotANumber.
    if (text.starts_with('+') && text.size() > 1) {
        return {.kind = NumberKind::Open};
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return {.kind = NumberKind::NotANumber};
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since the product could wrap around. At value
        // 1844674407370955161 a digit 5 gives exactly the largest 64-bit number and passes; for a
        // digit 6 the limit drops to 1844674407370955160 and the number is too large. Leading
        // zeros do no harm.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return {.kind = NumberKind::TooLarge};
        }
        value = value * 10 + digit;
    }
    return {.kind = NumberKind::Number, .value = value};
}

// Faults of meaning the model finds, each with the refusals that name it.
struct Fault {
    std::string message;  // the exact message, or its start when `prefix`
    bool prefix = false;
    bool open = false;  // the parser may also accept the value
};

// A prefix fault goes through blank_of(), so the message must also end with the closing
// parenthesis; other faults need the exact text.
bool names(const Fault& fault, std::string_view message) {
    return fault.prefix ? blank_of(message, fault.message, ")").has_value()
                        : message == fault.message;
}

// All the faults found, not just the first, because the parser may report whichever it meets
// first.
struct Expectation {
    std::vector<Fault> faults;
    Options options;  // when there is no fault
};

// Expects a reading of sound syntax in which help was not asked for. It goes on after a fault, so
// `options` may then hold placeholder values; the caller compares them only when `faults` is
// empty.
Expectation expect(const Reading& reading, bool unstable_permitted) {
    Expectation expected;
    std::vector<Fault>& faults = expected.faults;
    Options& options = expected.options;

    // Becomes true only for a permitted -Z with the exact value. With a refused -Z next to --tag,
    // both the -Z fault and the one for --tag are listed, and either message is accepted.
    bool unstable = false;
    if (const auto z = reading.value("Z")) {
        if (!unstable_permitted) {
            faults.push_back({.message = std::string(kZNotPermitted)});
        } else if (*z != "unstable-options") {
            faults.push_back({.message = "Unrecognized argument to -Z: '" + std::string(*z) +
                                         "' (the only one is unstable-options)"});
        } else {
            unstable = true;
        }
    }
    for (const std::string_view name : kUnstableOptions) {
        if (reading.has(name) && !unstable) {
            faults.push_back({.message = "the option --" + std::string(name) +
                                         " is unstable and needs -Z unstable-options"});
        }
    }
    options.force_run_in_process = reading.has("force-run-in-process");
    options.exclude_should_panic = reading.has("exclude-should-panic");
    options.fail_fast = reading.has("fail-fast");
    options.report_time = reading.has("report-time");
    options.ensure_time = reading.has("ensure-time");
    options.shuffle = reading.has("shuffle");
    if (const auto seed = reading.value("shuffle-seed")) {
        const ReadNumber number = read_number(*seed);
        if (number.kind != NumberKind::Number) {
            faults.push_back({.message = std::string(kSeedNumberPrefix),
                              .prefix = true,
                              .open = number.kind == NumberKind::Open});
        }
        // On a fault this stores 0, which is never compared. The same goes for the repeat and
        // thread counts below.
        options.shuffle_seed = number.value;
    }

    if (const auto repeat = reading.value("repeat")) {
        const ReadNumber number = read_number(*repeat);
        // The last test matters where size_t is narrower than 64 bits: a larger number would be
        // cut short by the cast below.
        if (number.kind != NumberKind::Number || number.value == 0 ||
            number.value > std::numeric_limits<std::size_t>::max()) {
            faults.push_back({.message = std::string(kRepeatNumberPrefix),
                              .prefix = true,
                              .open = number.kind == NumberKind::Open});
        }
        options.repeat = static_cast<std::size_t>(number.value);
    }
    options.repeat_until_failure = reading.has("repeat-until-failure");
    for (const auto& [name, list] :
         {std::pair{"tag", &options.tags}, std::pair{"skip-tag", &options.skip_tags},
          std::pair{"parallel-suite", &options.parallel_suites}}) {
        if (reading.has(name)) {
            const std::vector<std::string_view>& given = reading.given.at(name);
            // Keeps the order given and any duplicates, as both are part of what is compared.
            list->assign(given.begin(), given.end());
        }
    }

    if (reading.has("report-file")) {
        for (const std::string_view value : reading.given.at("report-file")) {
            const std::size_t colon = value.find(':');
            const std::string_view format = value.substr(0, colon);
            // The first colon ends the format, so "json:a:b" has the path "a:b". npos is tested
            // before adding 1 to it, and "json:" is a fault because its path would be empty.
            if (colon == std::string_view::npos || colon + 1 == value.size() ||
                (format != "json" && format != "junit")) {
                faults.push_back({.message = "argument for --report-file must be json:PATH or "
                                             "junit:PATH (was " +
                                             std::string(value) + ")"});
                // Later values are still examined, so each bad one contributes its own fault.
                continue;
            }
            options.report_files.push_back(
                {.format = format == "json" ? Format::Json : Format::Junit,
                 .path = std::string(value.substr(colon + 1))});
        }
    }

    if (reading.has("include-ignored") && reading.has("ignored")) {
        faults.push_back(
            {.message = "the options --include-ignored and --ignored are mutually exclusive"});
    }
    options.run_ignored = reading.has("include-ignored") ? RunIgnored::Yes
                          : reading.has("ignored")       ? RunIgnored::Only
                                                         : RunIgnored::No;
    options.exact = reading.has("exact");
    options.list = reading.has("list");
    // Tests are left out only for --bench without --test. Neither option, --test alone, or both
    // together all run them.
    options.run_tests = !reading.has("bench") || reading.has("test");
    options.show_output = reading.has("show-output");
    options.no_capture = reading.has("no-capture") || reading.has("nocapture");
    if (const auto path = reading.value("logfile")) {
        options.logfile = std::string(*path);
    }
    options.filters.assign(reading.free.begin(), reading.free.end());
    if (reading.has("skip")) {
        const std::vector<std::string_view>& skips = reading.given.at("skip");
        options.skip.assign(skips.begin(), skips.end());
    }

    if (const auto threads = reading.value("test-threads")) {
        const ReadNumber number = read_number(*threads);
        // Zero has its own message, and "00" reads as zero too. Numbers too large for 64 bits fall
        // to the other branch with the texts that are no numbers.
        if (number.kind == NumberKind::Number && number.value == 0) {
            faults.push_back({.message = "argument for --test-threads must not be 0"});
        } else if (number.kind != NumberKind::Number) {
            faults.push_back({.message = std::string(kThreadsNumberPrefix),
                              .prefix = true,
                              .open = number.kind == NumberKind::Open});
        }
        options.test_threads = number.value;
    }

    if (const auto color = reading.value("color")) {
        const auto it = std::ranges::find(kColors, *color);
        if (it == kColors.end()) {
            faults.push_back(
                {.message = "argument for --color must be auto, always, or never (was " +
                            std::string(*color) + ")"});
        } else {
            options.color = static_cast<ColorChoice>(it - kColors.begin());
        }
    }
    if (const auto format = reading.value("format")) {
        const auto it = std::ranges::find(kFormats, *format);
        if (it == kFormats.end()) {
            faults.push_back(
                {.message = "argument for --format must be pretty, terse, json or junit (was " +
                            std::string(*format) + ")"});
        } else {
            options.format = static_cast<Format>(it - kFormats.begin());
            // The format itself is valid here, so the fault concerns the missing -Z and has its
            // own message.
            if ((options.format == Format::Json || options.format == Format::Junit) && !unstable) {
                faults.push_back({.message = "the format " + std::string(*format) +
                                             " is unstable and needs -Z unstable-options"});
            }
        }
    } else if (reading.has("quiet")) {
        // Reached only without --format, which therefore wins: "--quiet --format=pretty" means
        // pretty, in either order.
        options.format = Format::Terse;
    }
    return expected;
}

// Compares member by member. A member added to Options has to be added here as well, or a wrong
// value in it goes unnoticed.
bool same_options(const Options& a, const Options& b) {
    return a.help == b.help && a.filters == b.filters && a.skip == b.skip && a.exact == b.exact &&
           a.run_ignored == b.run_ignored && a.run_tests == b.run_tests && a.list == b.list &&
           a.logfile == b.logfile && a.no_capture == b.no_capture &&
           a.test_threads == b.test_threads && a.color == b.color && a.format == b.format &&
           a.show_output == b.show_output && a.force_run_in_process == b.force_run_in_process &&
           a.exclude_should_panic == b.exclude_should_panic && a.fail_fast == b.fail_fast &&
           a.report_time == b.report_time && a.ensure_time == b.ensure_time &&
           a.shuffle == b.shuffle && a.shuffle_seed == b.shuffle_seed &&
           a.report_files == b.report_files && a.tags == b.tags && a.skip_tags == b.skip_tags &&
           a.parallel_suites == b.parallel_suites && a.repeat == b.repeat &&
           a.repeat_until_failure == b.repeat_until_failure;
}

// Used in two ways: canonical_args() adds -Z when this is true, and check_against_model() demands
// that it is false where unstable features are not permitted. An unstable option left out here
// would make its canonical spelling fail for want of -Z.
bool any_unstable(const Options& options) {
    return options.force_run_in_process || options.exclude_should_panic || options.fail_fast ||
           options.report_time || options.ensure_time || options.shuffle ||
           options.shuffle_seed.has_value() || options.format == Format::Json ||
           options.format == Format::Junit || !options.report_files.empty() ||
           !options.tags.empty() || !options.skip_tags.empty() ||
           !options.parallel_suites.empty() || options.repeat.has_value() ||
           options.repeat_until_failure;
}

// One canonical spelling of `options`: every value inline after '=', the
// filters after "--" so that none is read as an option.
std::vector<std::string> canonical_args(const Options& options) {
    // `help` is not spelled out, so the options must come from a parse without it.
    std::vector<std::string> args;
    const auto flag = [&](bool set, std::string_view name) {
        if (set) {
            args.emplace_back(name);
        }
    };
    const auto valued = [&](std::string_view name, std::string_view value) {
        // Joining with '=' keeps an empty value, or one that looks like an option such as
        // "--list", attached to its own option.
        args.push_back(std::string(name) + "=" + std::string(value));
    };
    flag(options.exact, "--exact");
    flag(options.run_ignored == RunIgnored::Yes, "--include-ignored");
    flag(options.run_ignored == RunIgnored::Only, "--ignored");
    // Only the false case needs an argument, since running tests is what the absence of both
    // --bench and --test means.
    flag(!options.run_tests, "--bench");
    flag(options.list, "--list");
    flag(options.no_capture, "--no-capture");
    flag(options.show_output, "--show-output");
    if (options.logfile) {
        valued("--logfile", *options.logfile);
    }
    if (options.test_threads) {
        valued("--test-threads", std::to_string(*options.test_threads));
    }
    // Colour and format are written even at their defaults. A format that came from --quiet is
    // spelled "--format=terse", so this also checks that the two agree.
    valued("--color", kColors[static_cast<std::size_t>(options.color)]);
    valued("--format", kFormats[static_cast<std::size_t>(options.format)]);
    flag(any_unstable(options), "-Zunstable-options");
    flag(options.force_run_in_process, "--force-run-in-process");
    flag(options.exclude_should_panic, "--exclude-should-panic");
    flag(options.fail_fast, "--fail-fast");
    flag(options.report_time, "--report-time");
    flag(options.ensure_time, "--ensure-time");
    flag(options.shuffle, "--shuffle");
    if (options.shuffle_seed) {
        valued("--shuffle-seed", std::to_string(*options.shuffle_seed));
    }
    for (const std::string& skip : options.skip) {
        valued("--skip", skip);
    }
    for (const auto& file : options.report_files) {
        valued("--report-file", (file.format == Format::Json ? "json:" : "junit:") + file.path);
    }
    for (const std::string& tag : options.tags) {
        valued("--tag", tag);
    }
    for (const std::string& tag : options.skip_tags) {
        valued("--skip-tag", tag);
    }
    if (options.repeat) {
        valued("--repeat", std::to_string(*options.repeat));
    }
    flag(options.repeat_until_failure, "--repeat-until-failure");
    for (const std::string& suite : options.parallel_suites) {
        valued("--parallel-suite", suite);
    }
    // Written even when there are no filters, where it has no effect.
    args.emplace_back("--");
    args.insert(args.end(), options.filters.begin(), options.filters.end());
    return args;
}

// Goes from syntax to help to meaning and returns at the first stage that settles the outcome.
// That order is itself a rule being checked: a syntax fault outranks help, and help outranks a bad
// value.
void check_against_model(const std::expected<Options, std::string>& parsed, const Args& args,
                         bool unstable_permitted) {
    const Reading reading = read(args);
    if (reading.syntax_fault) {
        // `!parsed` comes first because error() may only be read on a refusal.
        fuzz::check(!parsed && is_syntax_refusal(parsed.error()),
                    "arguments of faulty syntax are refused as such");
        return;
    }
    fuzz::check(parsed || !is_syntax_refusal(parsed.error()),
                "arguments of sound syntax are not refused for their syntax");
    // {"--help", "--color=pink"} must succeed although the colour is wrong. The other options are
    // not compared, since the model makes no statement about them beside help.
    if (reading.has("help")) {
        fuzz::check(parsed && parsed->help, "help is granted once the syntax is sound");
        return;
    }

    const Expectation expected = expect(reading, unstable_permitted);
    // True for an empty list as well, so it covers both no fault at all and faults the parser is
    // free to accept.
    const bool all_open = std::ranges::all_of(expected.faults, &Fault::open);
    if (!parsed) {
        // With no faults any_of is false, so refusing arguments the model finds correct fails
        // here. An open fault justifies a refusal just as a definite one does.
        fuzz::check(
            std::ranges::any_of(expected.faults,
                                [&](const Fault& fault) { return names(fault, parsed.error()); }),
            "a refusal names a fault the arguments have");
        return;
    }
    fuzz::check(all_open, "arguments with a fault are refused");
    fuzz::check(!parsed->help, "help is given only when asked for");
    // When an open value such as "--shuffle-seed=+5" was accepted, the model has no number to
    // compare with. The checks below still apply to it.
    if (expected.faults.empty()) {
        fuzz::check(same_options(*parsed, expected.options),
                    "the options are the ones the arguments say");
    }
    if (!unstable_permitted) {
        fuzz::check(!any_unstable(*parsed),
                    "no unstable option or format is set where unstable is not permitted");
    }
    fuzz::check(!parsed->test_threads || *parsed->test_threads > 0, "a thread count is never 0");

    // Kept in a variable because the views made from it point into its strings while the second
    // parse runs.
    const std::vector<std::string> canonical = canonical_args(*parsed);
    const Args canonical_views(canonical.begin(), canonical.end());
    const auto reparsed = parse_options(canonical_views, unstable_permitted);
    fuzz::check(reparsed.has_value(), "a canonical spelling of parsed options is accepted");
    // Compared with the first parse and not with the model, so this also covers results that
    // contain an open value.
    fuzz::check(same_options(*reparsed, *parsed),
                "a canonical spelling of parsed options reads back the same");
}

// n NUL bytes give n + 1 arguments: "a", NUL, NUL, "b" splits into "a", "" and "b", and a NUL at
// the end adds an empty last argument. The views point into `text`.
Args split_at_nul(std::string_view text) {
    Args args;
    // Without this, empty text would give one empty argument, and no input could stand for an
    // empty vector.
    if (text.empty()) {
        return args;
    }
    while (true) {
        const std::size_t end = text.find('\0');
        args.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return args;
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// Runs one input through the parser and both checks. A failed check ends the process, so returning
// means that the input passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const bool unstable_permitted = !bytes.empty() && (bytes[0] & 1U) != 0;
    // The arguments are views into this string, so it has to live until the checks are done. The
    // empty case is kept apart because there is no first byte to step over.
    const std::string text =
        bytes.empty() ? std::string() : std::string(bytes.begin() + 1, bytes.end());
    const Args args = split_at_nul(text);

    const std::expected<Options, std::string> parsed = parse_options(args, unstable_permitted);
    if (!parsed) {
        // Applies to each refusal, before the model is asked, so an unknown wording is reported as
        // that and not as a disagreement with the model.
        check_documented(parsed.error());
    }
    check_against_model(parsed, args, unstable_permitted);
    return 0;
}
