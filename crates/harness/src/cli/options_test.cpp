/*
 * Checks the parser from the outside: argument lists go through parse_options, and the tests
 * compare the fields of the resulting Options or the exact error text. They cover the spellings of
 * values, free arguments, the precedence between options, and the order in which the parser's
 * passes refuse input. The last test, and the end of the one on tags, look at help_text instead.
 * The tests share no state, so each can run alone.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help.hpp"

namespace harness::detail {
namespace {

// Lets a test write its arguments as a braced list. The vector lives only for this call, which is
// enough because Options holds copies. Unstable options are not permitted unless the test asks for
// them.
std::expected<Options, std::string> parse(std::vector<std::string_view> args,
                                          bool unstable_permitted = false) {
    return parse_options(args, unstable_permitted);
}

TEST(ParseOptions, DefaultsWithoutArguments) {
    const auto options = parse({});
    ASSERT_TRUE(options.has_value());
    EXPECT_FALSE(options->help);
    EXPECT_TRUE(options->filters.empty());
    EXPECT_EQ(options->format, Format::Pretty);
    EXPECT_EQ(options->color, ColorChoice::Auto);
    EXPECT_EQ(options->run_ignored, RunIgnored::No);
    EXPECT_TRUE(options->run_tests);
    EXPECT_FALSE(options->test_threads.has_value());
}

TEST(ParseOptions, ValuesInEverySpelling) {
    struct Case {
        std::vector<std::string_view> args;
        std::size_t threads;
    };
    // The last case shows that leading zeros are read as decimal: 007 is 7.
    const Case cases[] = {
        {{"--test-threads", "4"}, 4},
        {{"--test-threads=4"}, 4},
        {{"--test-threads", "007"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto options = parse(c.args);
        ASSERT_TRUE(options.has_value()) << options.error();
        // Compares an optional with a plain number, so an unset test_threads fails the check too.
        EXPECT_EQ(options->test_threads, c.threads);
    }
}

TEST(ParseOptions, AValueMayLookLikeAnOption) {
    const auto options = parse({"--skip", "-q", "--logfile", "--list"});
    ASSERT_TRUE(options.has_value()) << options.error();
    // --skip takes the next argument whatever it looks like, so -q is its value and not the flag.
    // That is why the format below is still Pretty and `list` still false.
    EXPECT_EQ(options->skip, std::vector<std::string>{"-q"});
    EXPECT_EQ(options->logfile, "--list");
    EXPECT_EQ(options->format, Format::Pretty);
    EXPECT_FALSE(options->list);
}

TEST(ParseOptions, FreeArgumentsAreFiltersInOrder) {
    // A lone "-" is a filter. The "--" ends the options and is dropped itself, so --list and -q
    // after it become filters and set nothing.
    const auto options = parse({"b", "--exact", "a", "-", "--", "--list", "-q"});
    ASSERT_TRUE(options.has_value()) << options.error();
    EXPECT_EQ(options->filters, (std::vector<std::string>{"b", "a", "-", "--list", "-q"}));
    EXPECT_TRUE(options->exact);
    EXPECT_FALSE(options->list);
}

TEST(ParseOptions, FormatAndQuiet) {
    struct Case {
        std::vector<std::string_view> args;
        Format format;
    };
    const Case cases[] = {
        {{"-q"}, Format::Terse},
        {{"--quiet"}, Format::Terse},
        {{"--format", "terse"}, Format::Terse},
        // An explicit format wins over the alias.
        {{"-q", "--format", "pretty"}, Format::Pretty},
        {{"-Z", "unstable-options", "--format", "json"}, Format::Json},
        {{"-Zunstable-options", "--format=junit"}, Format::Junit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Permits unstable options for every case, though only the json and junit cases need that;
        // the others pass no -Z.
        const auto options = parse(c.args, true);
        ASSERT_TRUE(options.has_value()) << options.error();
        EXPECT_EQ(options->format, c.format);
    }
}

TEST(ParseOptions, ShortOptionsCombine) {
    // One argument names two options: q is a flag, and Z takes the rest as its value. That value
    // in turn lets --shuffle-seed through.
    const auto options = parse({"-qZunstable-options", "--shuffle-seed", "42"}, true);
    ASSERT_TRUE(options.has_value()) << options.error();
    EXPECT_EQ(options->format, Format::Terse);
    EXPECT_EQ(options->shuffle_seed, 42u);
}

TEST(ParseOptions, HelpSkipsValidationButNotScanning) {
    const auto help = parse({"--format", "bogus", "-h"});
    // The bad format is not reported, because help returns before the apply functions run. The
    // unknown option below still fails, since the scan comes before help.
    ASSERT_TRUE(help.has_value());
    EXPECT_TRUE(help->help);
    EXPECT_FALSE(parse({"-h", "--bogus"}).has_value());
}

TEST(ParseOptions, BenchWithoutTestRunsNoTests) {
    EXPECT_FALSE(parse({"--bench"})->run_tests);
    // --test restores run_tests after --bench has cleared it.
    EXPECT_TRUE(parse({"--bench", "--test"})->run_tests);
    EXPECT_TRUE(parse({"--test"})->run_tests);
}

TEST(ParseOptions, InvalidUtf8InAShortOptionIsReportedAsItsByte) {
    const auto options = parse({"-\xff"});
    ASSERT_FALSE(options.has_value());
    // The byte 0xff cannot start a UTF-8 sequence, so it is shown alone. The next check has a
    // valid two-byte sequence, which must appear whole and not as its first byte.
    EXPECT_EQ(options.error(), "Unrecognized option: '\xff'");
    EXPECT_EQ(parse({"-\xc3\xa9"}).error(), "Unrecognized option: '\xc3\xa9'");
}

TEST(ParseOptions, TagsAndRepetitionsAreUnstable) {
    const auto options = parse({"-Z", "unstable-options", "--tag", "slow", "--tag", "db",
                                "--skip-tag", "flaky", "--repeat", "3", "--repeat-until-failure"},
                               true);
    ASSERT_TRUE(options.has_value()) << options.error();
    // Repeated tags add up in the order given.
    EXPECT_EQ(options->tags, (std::vector<std::string>{"slow", "db"}));
    EXPECT_EQ(options->skip_tags, (std::vector<std::string>{"flaky"}));
    EXPECT_EQ(options->repeat, std::optional<std::size_t>(3));
    EXPECT_TRUE(options->repeat_until_failure);

    const struct {
        std::vector<std::string_view> args;
        std::string_view error;
    } refused[] = {
        {{"--tag", "slow"}, "the option --tag is unstable and needs -Z unstable-options"},
        {{"--repeat", "2"}, "the option --repeat is unstable and needs -Z unstable-options"},
        {{"-Z", "unstable-options", "--repeat", "0"},
         "argument for --repeat must be a number > 0 (error: it is 0)"},
        {{"-Z", "unstable-options", "--repeat", "x"},
         "argument for --repeat must be a number > 0 (error: 'x' is not a number)"},
    };
    for (const auto& c : refused) {
        // Unstable options are permitted here, so the first two cases fail for want of -Z alone.
        // The last two pass it and get as far as the check of the value.
        const auto result = parse(c.args, true);
        ASSERT_FALSE(result.has_value());
        // The whole message is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(result.error(), c.error);
    }
    // Not in the help, whose text is fixed.
    EXPECT_EQ(help_text("").find("--tag"), std::string::npos);
    // Searching for "--repeat" also rules out --repeat-until-failure, which begins with the same
    // text.
    EXPECT_EQ(help_text("").find("--repeat"), std::string::npos);
}

TEST(HelpText, ShowsProgramOrPlaceholder) {
    EXPECT_TRUE(help_text("./runner").starts_with("Usage: ./runner [OPTIONS] [FILTERS...]\n"));
    // An empty program name is replaced by three dots, so the usage line keeps its shape.
    EXPECT_TRUE(help_text("").starts_with("Usage: ... [OPTIONS] [FILTERS...]\n"));
}

}  // namespace
}  // namespace harness::detail
