/*
 * Checks in three tables how GoogleTest-style arguments and variables are recognised, read and
 * refused. An Environment map stands in for the process environment: variables() wraps it as the
 * lookup the tested functions take, so the cases neither read nor change real variables. The
 * reading and refusing tests go through parse(), which adds a fixed program path; the first test
 * calls is_gtest_command_line directly. A new case is one more row, with its arguments, its
 * variables and what must come out.
 */
#include "cli/gtest_flags.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// The returned function keeps a reference to `environment`, and the views it hands out point into
// the map's strings. The map must therefore outlive both and stay unchanged while they are in use.
Variables variables(const Environment& environment) {
    return [&environment](std::string_view name) -> std::optional<std::string_view> {
        // std::less<> makes the map's lookup transparent, so a string_view finds its key without a
        // temporary std::string. With the default comparator this call would not compile.
        const auto found = environment.find(name);
        if (found == environment.end()) {
            return std::nullopt;
        }
        // A variable set to an empty text comes back as an empty view, distinct from the nullopt
        // of an unset one.
        return std::string_view(found->second);
    };
}

// The default environment is a temporary that lives until the caller's full expression ends, long
// enough for the lookup made here. The directories in the program path matter: a report file named
// after the program must use only the last part, `prog`.
std::expected<GtestFlags, std::string> parse(const std::vector<std::string_view>& args,
                                             const Environment& environment = {}) {
    return parse_gtest_flags(args, variables(environment), "/some/where/prog");
}

// Recognition needs only one known flag or variable, wherever it stands among other arguments. No
// values are parsed here, so GTEST_TOTAL_SHARDS alone counts although parsing refuses it without
// its index.
TEST(GtestFlags, WhichCommandLineIsGoogleTests) {
    struct Case {
        std::vector<std::string_view> args;
        Environment environment;
        bool gtest;
    };
    // The false rows mark the border: --test-threads alone does not select this front end,
    // TEST_TOTAL_SHARDS lacks the G of the GoogleTest variable, and a GTEST_ prefix is not enough
    // for an unknown name. A flag with a single dash is still recognised.
    const Case cases[] = {
        {{}, {}, false},
        {{"--test-threads", "2", "Suite.Name"}, {}, false},
        {{"--gtest_list_tests"}, {}, true},
        {{"-gtest_filter=A.*"}, {}, true},
        {{"--exact", "--gtest_brief"}, {}, true},
        {{}, {{"GTEST_FILTER", "A.*"}}, true},
        {{}, {{"GTEST_OUTPUT", "xml"}}, true},
        {{}, {{"GTEST_TOTAL_SHARDS", "2"}}, true},
        {{}, {{"TEST_TOTAL_SHARDS", "2"}, {"GTEST_UNRELATED", "1"}}, false},
    };
    for (const Case& c : cases) {
        const Environment environment = c.environment;
        EXPECT_EQ(is_gtest_command_line(c.args, variables(environment)), c.gtest)
            << (c.args.empty() ? "(no arguments)" : c.args.front());
    }
}

// A row's `holds` looks only at the fields its input should change, so a row does not notice side
// effects on other fields. `what` names the row when it fails, since a predicate by itself prints
// nothing useful.
TEST(GtestFlags, ReadsEachFlagAndItsVariable) {
    struct Case {
        std::vector<std::string_view> args;
        Environment environment;
        std::function<bool(const GtestFlags&)> holds;
        const char* what;
    };
    const Case cases[] = {
        {{"--gtest_list_tests"}, {}, [](const auto& f) { return f.list; }, "listing"},
        {{"--gtest_list_tests=0"}, {}, [](const auto& f) { return !f.list; }, "=0 is no"},
        {{"--gtest_filter=A.*-B.*"},
         {},
         [](const auto& f) { return f.filter == "A.*-B.*"; },
         "filter"},
        {{},
         {{"GTEST_FILTER", "V.*"}},
         [](const auto& f) { return f.filter == "V.*"; },
         "filter by variable"},
        {{"--gtest_filter=F.*"},
         {{"GTEST_FILTER", "V.*"}},
         [](const auto& f) { return f.filter == "F.*"; },
         "a flag over its variable"},
        {{"--gtest_repeat=3"}, {}, [](const auto& f) { return f.repeat == 3; }, "repeat"},
        {{"--gtest_repeat=-1"}, {}, [](const auto& f) { return f.repeat == -1; }, "no end"},
        {{"--gtest_shuffle", "--gtest_random_seed=42"},
         {},
         [](const auto& f) { return f.shuffle && f.random_seed == 42; },
         "shuffle"},
        {{"--gtest_also_run_disabled_tests"},
         {},
         [](const auto& f) { return f.also_run_disabled; },
         "disabled"},
        {{"--gtest_brief=1", "--gtest_print_time=0"},
         {},
         [](const auto& f) { return f.brief && !f.print_time; },
         "brief, no times"},
        {{"--gtest_fail_fast", "--gtest_break_on_failure"},
         {},
         [](const auto& f) { return f.fail_fast && f.break_on_failure; },
         "fail fast"},
        {{"--gtest_color=yes"},
         {},
         [](const auto& f) { return f.color == ColorChoice::Always; },
         "colour"},
        {{},
         {{"GTEST_COLOR", "no"}},
         [](const auto& f) { return f.color == ColorChoice::Never; },
         "colour by variable"},
        {{"--gtest_death_test_style=threadsafe"},
         {},
         [](const auto& f) { return f.death_test_style == "threadsafe"; },
         "death test style"},
        {{"--gtest_output=xml"},
         {},
         [](const auto& f) {
             // Comparing an optional with a plain GtestOutput is false when the optional is empty,
             // so this also fails if no output was recorded.
             return f.output == GtestOutput{GtestOutputFormat::Xml, "test_detail.xml"};
         },
         "xml by default"},
        {{"--gtest_output=json:out/"},
         {},
         [](const auto& f) {
             // The trailing slash makes `out/` a folder; the file name is then `prog`, from the
             // path that parse() passes, plus the extension of the format: out/prog.json.
             return f.output == GtestOutput{GtestOutputFormat::Json, "out/prog.json"};
         },
         "a folder names the file after the program"},
        {{},
         {{"GTEST_OUTPUT", "xml:r.xml"}},
         [](const auto& f) { return f.output == GtestOutput{GtestOutputFormat::Xml, "r.xml"}; },
         "output by variable"},
        {{"--test-threads", "3"},
         {},
         [](const auto& f) { return f.test_threads == 3U; },
         "the harness's thread count"},
        {{"--test-threads=2", "own", "--own-flag"},
         {},
         [](const auto& f) { return f.test_threads == 2U; },
         "the program's own arguments are left alone"},
        {{},
         {{"GTEST_TOTAL_SHARDS", "4"},
          {"GTEST_SHARD_INDEX", "3"},
          {"GTEST_SHARD_STATUS_FILE", "s"}},
         [](const auto& f) {
             // Index 3 is the highest one that 4 shards allow, as indices count from 0.
             return f.total_shards == 4U && f.shard_index == 3U && f.shard_status_file == "s";
         },
         "shards"},
        {{"--gtest_help"}, {}, [](const auto& f) { return f.help; }, "help"},
    };
    for (const Case& c : cases) {
        const auto flags = parse(c.args, c.environment);
        // ASSERT ends the test here because dereferencing `flags` without a value is undefined.
        // The streamed flags.error() is evaluated only when the assertion fails, which is exactly
        // when an error exists.
        ASSERT_TRUE(flags) << c.what << ": " << flags.error();
        // EXPECT lets the remaining rows run, so one run shows which of the readings are wrong.
        EXPECT_TRUE(c.holds(*flags)) << c.what;
    }
}

// Expected messages are fragments, so the wording around them may change without breaking a row.
// What they pin down is the name of the flag or variable at fault, or the values it would accept.
TEST(GtestFlags, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string_view> args;
        Environment environment;
        const char* message;
    };
    // Several rows sit just past a limit: seed 100000 is one above the largest, and shard index 2
    // of 2 is one above the last index, 1. The GTEST_REPEAT row checks that a bad variable is
    // reported under its own name and not as --gtest_repeat.
    const Case cases[] = {
        {{"--gtest_no_such_flag"}, {}, "unknown flag --gtest_no_such_flag"},
        {{"--gtest_filter"}, {}, "needs a value"},
        {{"--gtest_repeat=0"}, {}, "--gtest_repeat must be"},
        {{"--gtest_repeat=many"}, {}, "--gtest_repeat must be"},
        {{"--gtest_random_seed=100000"}, {}, "from 0 to 99999"},
        {{"--gtest_color=sometimes"}, {}, "yes, no or auto"},
        {{"--gtest_output=html"}, {}, "xml[:PATH] or json[:PATH]"},
        {{"--gtest_death_test_style=slow"}, {}, "fast or threadsafe"},
        {{}, {{"GTEST_REPEAT", "x"}}, "GTEST_REPEAT must be"},
        {{}, {{"GTEST_TOTAL_SHARDS", "2"}}, "GTEST_TOTAL_SHARDS is set without GTEST_SHARD_INDEX"},
        {{}, {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "2"}}, "must be a number below"},
        {{}, {{"GTEST_TOTAL_SHARDS", "0"}, {"GTEST_SHARD_INDEX", "0"}}, "must be a number > 0"},
        {{"--test-threads=0"}, {}, "--test-threads must be a number > 0"},
    };
    for (const Case& c : cases) {
        const auto flags = parse(c.args, c.environment);
        // error() may be read only when there is no value, so an input accepted by mistake has to
        // stop the test before the next line.
        ASSERT_FALSE(flags) << c.message;
        EXPECT_NE(flags.error().find(c.message), std::string::npos) << flags.error();
    }
}

}  // namespace
}  // namespace harness::detail
