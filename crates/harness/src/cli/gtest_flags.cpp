/*
 * Reads a command line and an environment written for GoogleTest into a GtestFlags, and writes the
 * help for them. The table kFlags gives each flag its name, hint, help and the function that
 * records its value. Argument parsing, the GTEST_ variables and the help text all use that table,
 * so a new row reaches all three. is_gtest_command_line tells whether such a flag or variable is
 * present. parse_gtest_flags applies the variables first and the arguments after them, so an
 * argument overrides its variable, and the first refused value ends the parsing with a message.
 */
#include "cli/gtest_flags.hpp"

#include <array>
#include <cctype>

#include "cli/numbers.hpp"

namespace harness::detail {
namespace {

using Applied = std::expected<void, std::string>;
// Records one flag's value in `flags`, or says why it is refused. `name` is
// the flag as written, for the message.
using Apply = Applied (*)(GtestFlags& flags, std::string_view value, std::string_view name);

// The hint does more than fill the help: parse_gtest_flags demands a value for a flag whose hint
// is not empty, and takes "1" for a bare flag whose hint is.
struct GtestFlagSpec {
    std::string_view name;  // after "--gtest_"
    std::string_view hint;  // "=VALUE" in the help; empty for a yes-or-no flag
    std::string_view help;
    Apply apply;
};

// Also printed before each name by gtest_help_text, so the help shows this spelling and not the
// one with a single dash.
constexpr std::string_view kLongPrefix = "--gtest_";
constexpr std::string_view kShortPrefix = "-gtest_";
constexpr std::string_view kVariablePrefix = "GTEST_";

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for bytes outside ASCII.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// A yes-or-no value as GoogleTest reads one: a flag written without a value
// is yes, and "0", "f", "false" (any case) are no; anything else is yes.
bool yes(std::string_view value) {
    // Only the three words below mean no. The word "no" is not among them, so a yes-or-no flag set
    // to "no" is turned on, although apply_color reads the same word as Never.
    const std::string text = lowered(value);
    return !(text == "0" || text == "f" || text == "false");
}

// Builds the message that the apply functions share. A repeat of 0 gives: the value of
// --gtest_repeat must be a number other than 0 (negative: no end) (was '0').
std::string refused(std::string_view name, std::string_view value, std::string_view wanted) {
    return "the value of " + std::string(name) + " must be " + std::string(wanted) + " (was '" +
           std::string(value) + "')";
}

// The member is a template argument because Apply is a plain function pointer, and a lambda
// converts to one only if it captures nothing. Each use in kFlags thus makes a function of its own
// for one bool of GtestFlags.
template <bool GtestFlags::* Member>
constexpr Apply kYes = [](GtestFlags& flags, std::string_view value, std::string_view) -> Applied {
    flags.*Member = yes(value);
    return {};
};

// Accepted for the tools that pass them; the harness behaves so already.
constexpr Apply kAccepted = [](GtestFlags&, std::string_view, std::string_view) -> Applied {
    return {};
};

// A whole decimal number, with an optional minus sign.
std::optional<std::int64_t> integer(std::string_view text) {
    const bool negative = text.starts_with('-');
    const auto digits = parse_decimal(negative ? text.substr(1) : text);
    // The limit applies to the digits without their sign, so the range runs from -2147483647 to
    // 2147483647. It also means that neither the cast nor the negation below can overflow.
    if (!digits || *digits > static_cast<std::uint64_t>(INT32_MAX)) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(*digits);
    return negative ? -value : value;
}

Applied apply_repeat(GtestFlags& flags, std::string_view value, std::string_view name) {
    const auto count = integer(value);
    // Zero is refused in either spelling, since "-0" comes back from integer as 0 too. A negative
    // count is stored as it is and stands for repeating without end.
    if (!count || *count == 0) {
        return std::unexpected(refused(name, value, "a number other than 0 (negative: no end)"));
    }
    flags.repeat = *count;
    return {};
}

Applied apply_seed(GtestFlags& flags, std::string_view value, std::string_view name) {
    const auto seed = integer(value);
    // The sign is tested before the cast, for a negative number cast to unsigned would become a
    // huge one. Zero is let through here, and the help gives it the meaning of drawing a seed at
    // start.
    if (!seed || *seed < 0 || static_cast<std::uint64_t>(*seed) > kGtestLargestSeed) {
        return std::unexpected(
            refused(name, value, "a number from 0 to " + std::to_string(kGtestLargestSeed)));
    }
    flags.random_seed = static_cast<std::uint64_t>(*seed);
    return {};
}

// Unlike yes(), this refuses a word it does not know. Case does not matter: "TRUE" gives Always
// and "No" gives Never.
Applied apply_color(GtestFlags& flags, std::string_view value, std::string_view name) {
    const std::string text = lowered(value);
    if (text == "yes" || text == "true" || text == "t" || text == "1") {
        flags.color = ColorChoice::Always;
    } else if (text == "no" || text == "false" || text == "f" || text == "0") {
        flags.color = ColorChoice::Never;
    } else if (text == "auto") {
        flags.color = ColorChoice::Auto;
    } else {
        return std::unexpected(refused(name, value, "yes, no or auto"));
    }
    return {};
}

Applied apply_death_test_style(GtestFlags& flags, std::string_view value, std::string_view name) {
    // Compared as written, without lowered, so "Fast" is refused.
    if (value != "fast" && value != "threadsafe") {
        return std::unexpected(refused(name, value, "fast or threadsafe"));
    }
    flags.death_test_style = std::string(value);
    return {};
}

// "xml", "json", or either with ":PATH"; a PATH that ends in '/' is a folder,
// where the file is named after the program.
Applied apply_output(GtestFlags& flags, std::string_view value, std::string_view name,
                     std::string_view program) {
    // Without a colon find returns npos, and substr(0, npos) then gives the whole value as the
    // kind. Only the first colon splits, so a path may contain others.
    const std::size_t colon = value.find(':');
    const std::string_view kind = value.substr(0, colon);
    if (kind != "xml" && kind != "json") {
        return std::unexpected(refused(name, value, "xml[:PATH] or json[:PATH]"));
    }
    const std::string extension = "." + std::string(kind);
    std::string path = colon == std::string_view::npos ? "test_detail" + extension
                                                       : std::string(value.substr(colon + 1));
    // A colon with nothing after it means the same as no colon: "xml:" gives test_detail.xml.
    if (path.empty()) {
        path = "test_detail" + extension;
    } else if (path.ends_with('/')) {
        // Takes the last part of the program's path. For "json:out/" and the program
        // /some/dir/runner the path becomes out/runner.json. A program without a slash is used
        // whole, because npos + 1 wraps round to 0.
        path += program.substr(program.rfind('/') + 1);
        path += extension;
    }
    flags.output =
        GtestOutput{.format = kind == "xml" ? GtestOutputFormat::Xml : GtestOutputFormat::Json,
                    .path = std::move(path)};
    return {};
}

// The output flag needs the program's name, which no other flag does: its
// row marks the place, and parse_one handles it.
constexpr Apply kOutput = nullptr;

// The order of the help text.
constexpr std::array kFlags = {
    GtestFlagSpec{"list_tests", "", "List the names of all tests instead of running them.",
                  kYes<&GtestFlags::list>},
    GtestFlagSpec{"filter", "=POSITIVE_PATTERNS[-NEGATIVE_PATTERNS]",
                  "Run only the tests whose name matches one of the positive patterns but\n"
                  "none of the negative ones. '?' matches any one character, '*' any run\n"
                  "of characters, ':' separates patterns.",
                  [](GtestFlags& f, std::string_view value, std::string_view) -> Applied {
                      // Kept as one string, without splitting it into patterns or checking it; the
                      // copy is needed because value is only a view.
                      f.filter = std::string(value);
                      return {};
                  }},
    GtestFlagSpec{"also_run_disabled_tests", "", "Run disabled tests too.",
                  kYes<&GtestFlags::also_run_disabled>},
    GtestFlagSpec{"repeat", "=COUNT",
                  "Run the tests COUNT times; a negative COUNT repeats without end.", apply_repeat},
    GtestFlagSpec{"shuffle", "", "Shuffle the order of the suites and of the tests in each.",
                  kYes<&GtestFlags::shuffle>},
    GtestFlagSpec{"random_seed", "=NUMBER",
                  "The seed of the shuffle, from 1 to 99999; 0 draws one at start.", apply_seed},
    GtestFlagSpec{"recreate_environments_when_repeating", "", "Accepted; has no effect.",
                  kAccepted},
    GtestFlagSpec{"color", "=(yes|no|auto)", "Colour the report: always, never, or on a terminal.",
                  apply_color},
    GtestFlagSpec{"brief", "", "Show only the failures.", kYes<&GtestFlags::brief>},
    GtestFlagSpec{"print_time", "", "Show each test's time (the default; =0 hides it).",
                  kYes<&GtestFlags::print_time>},
    GtestFlagSpec{"print_utf8", "", "Accepted; text is always shown as UTF-8.", kAccepted},
    GtestFlagSpec{"output", "=(json|xml)[:PATH]",
                  "Write a JSON or XML report to PATH (a folder when it ends in '/'; by\n"
                  "default test_detail.xml or test_detail.json).",
                  kOutput},
    GtestFlagSpec{"stack_trace_depth", "=DEPTH", "Accepted; has no effect.", kAccepted},
    GtestFlagSpec{"death_test_style", "=(fast|threadsafe)",
                  "How death tests start their child; both are accepted.", apply_death_test_style},
    GtestFlagSpec{"death_test_use_fork", "", "Accepted; death tests always fork.", kAccepted},
    GtestFlagSpec{"break_on_failure", "",
                  "End the test's process at the first failed check, for a debugger.",
                  kYes<&GtestFlags::break_on_failure>},
    GtestFlagSpec{"throw_on_failure", "", "Accepted; a fatal check always unwinds.", kAccepted},
    GtestFlagSpec{"catch_exceptions", "", "Accepted; exceptions are always caught.", kAccepted},
    GtestFlagSpec{"fail_fast", "", "Start no test after the first failure.",
                  kYes<&GtestFlags::fail_fast>},
};

// Returns the index and not the row, since apply_flag takes one. The whole name must match, so a
// shortened flag is not found.
std::optional<std::size_t> find_flag(std::string_view name) {
    for (std::size_t k = 0; k < kFlags.size(); ++k) {
        if (kFlags[k].name == name) {
            return k;
        }
    }
    return std::nullopt;
}

// Underscores stay as they are: also_run_disabled_tests becomes GTEST_ALSO_RUN_DISABLED_TESTS.
std::string variable_name(std::string_view flag) {
    std::string name(kVariablePrefix);
    for (const char c : flag) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// Both sources of flags pass through here. The index k must come from kFlags, as it is not
// checked, and written is the flag or variable name that an error message shows.
Applied apply_flag(std::size_t k, GtestFlags& flags, std::string_view value,
                   std::string_view written, std::string_view program) {
    // Must come before the call below: kOutput is a null pointer, and calling through it would be
    // undefined.
    if (kFlags[k].apply == kOutput) {
        return apply_output(flags, value, written, program);
    }
    return kFlags[k].apply(flags, value, written);
}

// The flag name in an argument of GoogleTest's form, without its prefix.
std::optional<std::string_view> flag_argument(std::string_view arg) {
    // The order of the two prefixes does not matter, because no argument can start with both: the
    // second character is a dash in one and a 'g' in the other.
    for (const std::string_view prefix : {kLongPrefix, kShortPrefix}) {
        if (arg.starts_with(prefix)) {
            return arg.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// Help has no row in kFlags, so parse_gtest_flags asks this first; otherwise --gtest_help would be
// refused as an unknown flag.
bool is_help(std::string_view arg) {
    return arg == "--help" || arg == "-h" || arg == "-?" || arg == "--gtest_help" ||
           arg == "-gtest_help";
}

// read_shards picks these by position: the total, the index, then the status file. Keep that
// order.
constexpr std::array<std::string_view, 3> kShardVariables = {
    "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"};

Applied read_shards(GtestFlags& flags, const Variables& variable) {
    const auto total = variable(kShardVariables[0]);
    const auto index = variable(kShardVariables[1]);
    // Stored before the early return below, so the status file is kept even when no shard is asked
    // for. The path is copied into a string that flags owns.
    flags.shard_status_file = variable(kShardVariables[2]).transform([](std::string_view path) {
        return std::string(path);
    });
    if (!total && !index) {
        return {};
    }
    if (!total || !index) {
        // Names the variable that is set first and the missing one second, so the message fits
        // both cases.
        return std::unexpected(std::string(total ? kShardVariables[0] : kShardVariables[1]) +
                               " is set without " +
                               std::string(total ? kShardVariables[1] : kShardVariables[0]));
    }
    const auto shards = parse_decimal(*total);
    const auto shard = parse_decimal(*index);
    // The total is checked before the index, because the comparison below reads it. With a total
    // of 3 the indexes 0 to 2 pass and 3 is refused; a total of 0 would leave no valid index.
    if (!shards || *shards == 0) {
        return std::unexpected("GTEST_TOTAL_SHARDS must be a number > 0 (was " +
                               std::string(*total) + ")");
    }
    if (!shard || *shard >= *shards) {
        return std::unexpected("GTEST_SHARD_INDEX must be a number below GTEST_TOTAL_SHARDS (was " +
                               std::string(*index) + ", of " + std::to_string(*shards) +
                               " shards)");
    }
    flags.total_shards = static_cast<std::size_t>(*shards);
    flags.shard_index = static_cast<std::size_t>(*shard);
    return {};
}

// Shared by the two spellings, "--test-threads N" and "--test-threads=N", so both accept the same
// numbers and give the same message.
Applied read_test_threads(GtestFlags& flags, std::string_view value) {
    const auto count = parse_thread_count(value);
    if (!count) {
        return std::unexpected("argument for --test-threads must be a number > 0");
    }
    flags.test_threads = *count;
    return {};
}

}  // namespace

// Asks only whether a flag or variable is present, not whether it is valid: --gtest_nonsense
// counts too, and parse_gtest_flags then reports it. A variable counts whatever its value. The
// arguments --help and --test-threads do not count by themselves, since the harness's own command
// line has them as well, but --gtest_help does, through its prefix.
bool is_gtest_command_line(std::span<const std::string_view> args, const Variables& variable) {
    for (const std::string_view arg : args) {
        if (flag_argument(arg)) {
            return true;
        }
    }
    for (const GtestFlagSpec& flag : kFlags) {
        if (variable(variable_name(flag.name))) {
            return true;
        }
    }
    for (const std::string_view name : kShardVariables) {
        if (variable(name)) {
            return true;
        }
    }
    return false;
}

std::expected<GtestFlags, std::string> parse_gtest_flags(std::span<const std::string_view> args,
                                                         const Variables& variable,
                                                         std::string_view program) {
    GtestFlags flags;
    // Variables go first so that the arguments can overwrite them. Each one set is still checked,
    // so a bad variable is an error even when an argument would replace its value. The variable's
    // name is passed as the written form, so that the message points to it.
    for (std::size_t k = 0; k < kFlags.size(); ++k) {
        const std::string name = variable_name(kFlags[k].name);
        if (const auto value = variable(name)) {
            if (auto applied = apply_flag(k, flags, *value, name, program); !applied) {
                return std::unexpected(std::move(applied.error()));
            }
        }
    }
    if (auto shards = read_shards(flags, variable); !shards) {
        return std::unexpected(std::move(shards.error()));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (is_help(arg)) {
            // Parsing goes on after a request for help, so a bad flag later on the line is still
            // refused.
            flags.help = true;
            continue;
        }
        // The second condition keeps args[++i] inside the span. The increment also skips the
        // value, which would otherwise be looked at as an argument of its own.
        if (arg == "--test-threads" && i + 1 < args.size()) {
            if (auto read = read_test_threads(flags, args[++i]); !read) {
                return std::unexpected(std::move(read.error()));
            }
            continue;
        }
        if (arg.starts_with("--test-threads=")) {
            if (auto read = read_test_threads(flags, arg.substr(arg.find('=') + 1)); !read) {
                return std::unexpected(std::move(read.error()));
            }
            continue;
        }
        const auto flag = flag_argument(arg);
        if (!flag) {
            continue;  // the program's own
        }
        // Only the first '=' splits, so a value may contain more of them. Without one, eq is npos
        // and substr(0, eq) is the whole name.
        const std::size_t eq = flag->find('=');
        const auto k = find_flag(flag->substr(0, eq));
        // Keeps the user's own prefix, one dash or two, for the messages below.
        const std::string written(arg.substr(0, arg.find('=')));
        if (!k) {
            return std::unexpected("unknown flag " + written + " (--gtest_help lists them)");
        }
        const bool valued = eq != std::string_view::npos;
        // A flag with a hint needs a value even if that value has no effect, so a bare
        // --gtest_stack_trace_depth is refused while a bare --gtest_shuffle is fine.
        if (!valued && !kFlags[*k].hint.empty()) {
            return std::unexpected("the flag " + written + " needs a value (" + written +
                                   std::string(kFlags[*k].hint) + ")");
        }
        // The "1" stands for a flag written without a value, and yes() reads it as true. A flag
        // given twice is applied twice, so the last one holds.
        const std::string_view value = valued ? flag->substr(eq + 1) : std::string_view("1");
        if (auto applied = apply_flag(*k, flags, value, written, program); !applied) {
            return std::unexpected(std::move(applied.error()));
        }
    }
    return flags;
}

std::string gtest_help_text() {
    std::string text =
        "This program's tests run under the service test harness, which reads\n"
        "GoogleTest's flags as below; without any, it reads its own command line\n"
        "(--help lists that). Each flag may also be set by its variable: GTEST_ and\n"
        "the flag's name in capitals (GTEST_FILTER).\n\n";
    // The help follows the order of kFlags, with one entry for each row, and needs no change when
    // a row is added.
    for (const GtestFlagSpec& flag : kFlags) {
        text += "  ";
        text += kLongPrefix;
        text += flag.name;
        text += flag.hint;
        text += '\n';
        // Splits the help at its line breaks and indents each piece by six spaces, so the three
        // lines of the filter's text come out as three indented lines. The last piece has no break
        // after it; help then becomes an empty view, which ends the loop.
        for (std::string_view help = flag.help; !help.empty();) {
            const std::size_t end = help.find('\n');
            text += "      ";
            text += help.substr(0, end);
            text += '\n';
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    // Added by hand because --test-threads and the shard variables are not rows of kFlags. A
    // change to how they are read must be repeated here.
    text +=
        "  --test-threads=N\n"
        "      How many suites run at once, each in a process of its own.\n\n"
        "GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX run one shard of the tests;\n"
        "GTEST_SHARD_STATUS_FILE is touched at start.\n";
    return text;
}

}  // namespace harness::detail
