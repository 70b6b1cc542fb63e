/*
 * Checks how resolve turns options, environment variables and facts about the machine into a
 * RunConfig, and which values it refuses with which message. The Resolve tests fill a FakeWorld
 * and an Options, call resolve_in, and compare fields of the result or the exact error text, often
 * row by row from a table. FakeWorld also records which variables were read and how many seeds
 * were drawn, so a test can show that a value which does not matter was not asked for. The last
 * test calls unstable_permitted directly, because that answer is needed before there are options
 * to resolve.
 */
#include "cli/config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/numbers.hpp"

namespace harness::detail {
namespace {

// A world of our own: its variables, its terminal and its processors, and a
// record of what resolve asked of it.
struct FakeWorld {
    // std::less<> lets find take the string_view that the Host callback receives, without building
    // a std::string for each lookup.
    std::map<std::string, std::string, std::less<>> variables;
    bool terminal = false;
    // The default thread count a test sees when it gives neither an option nor a variable; tests
    // that care set it themselves.
    std::size_t processors = 6;
    // ShuffleSeed expects this very number where a seed is drawn, so the two must change together.
    std::uint64_t seed = 77;
    // Counts the calls, since the seed itself is constant and could not show whether it was drawn
    // once, twice or by a run that then ignored it.
    int seeds_drawn = 0;
    std::vector<std::string> variables_read;

    // The callbacks hold a pointer to this object, so the FakeWorld must stay alive and in place
    // for as long as the Host is used. They read its members when called, not when host() runs, so
    // a change to terminal or processors made in between is seen.
    Host host() {
        return {
            .variable = [this](std::string_view name) -> std::optional<std::string_view> {
                // Recorded before the lookup, so a variable that is asked for but not set counts
                // as read too.
                variables_read.emplace_back(name);
                const auto it = variables.find(name);
                if (it == variables.end()) {
                    return std::nullopt;
                }
                // A view into the map's own string: it holds until that entry is erased or given
                // another value.
                return std::string_view(it->second);
            },
            .stdout_is_terminal = [this] { return terminal; },
            .available_processors = [this] { return processors; },
            .random_seed =
                [this] {
                    ++seeds_drawn;
                    return seed;
                },
        };
    }
};

constexpr BuildOptions kPlain{.permit_unstable = false, .isolate = false};
// Differs from kPlain in isolate alone, so a different result between the two comes from that
// setting.
constexpr BuildOptions kIsolating{.permit_unstable = false, .isolate = true};

// Takes the world by reference, so the variables read and the seeds drawn add up over several
// calls with the same world. The fixed program path matters to CarriesTheRestOfTheOptions, which
// expects the whole path as the program and its last part, "runner", as the suite name.
std::expected<RunConfig, std::string> resolve_in(FakeWorld& world, Options options,
                                                 const BuildOptions& build = kPlain) {
    return resolve(std::move(options), "/some/dir/runner", world.host(), build, Settings{});
}

// The option beats SERVICE_TEST_THREADS, which beats the processor count: with option 2, variable
// "3" and 6 processors, 2 threads are expected. The count alone does not settle the other two
// fields. One thread from a single processor is not exact and still reports as multithreaded,
// while one thread asked for by option or variable is exact and does not.
TEST(Resolve, WorkerThreads) {
    struct Case {
        const char* title;
        std::optional<std::size_t> option;
        std::optional<std::string> variable;
        std::size_t processors;
        std::size_t threads;
        // A count given is a limit; the processors' count is passed by
        // tests that wait, so even one processor reports as many threads.
        bool exact;
        bool multithreaded;
    };
    // The row with option 2 and the variable "two" passes only if the variable is not read at all,
    // for the next test shows that "two" is refused when it is.
    const Case cases[] = {
        {"the processors available by default", std::nullopt, std::nullopt, 6, 6, false, true},
        {"one processor by default", std::nullopt, std::nullopt, 1, 1, false, true},
        {"SERVICE_TEST_THREADS over the processors", std::nullopt, "3", 6, 3, true, true},
        {"SERVICE_TEST_THREADS of one", std::nullopt, "1", 6, 1, true, false},
        {"leading zeros are digits too", std::nullopt, "007", 6, 7, true, true},
        {"--test-threads over SERVICE_TEST_THREADS", 2, "3", 6, 2, true, true},
        {"--test-threads leaves a bad variable unread", 2, "two", 6, 2, true, true},
        {"--test-threads 1", 1, std::nullopt, 6, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeWorld world;
        world.processors = c.processors;
        // A row without a value leaves the name out of the map, so resolve sees an unset variable
        // and not an empty one.
        if (c.variable) {
            world.variables["SERVICE_TEST_THREADS"] = *c.variable;
        }
        Options options;
        options.test_threads = c.option;
        const auto config = resolve_in(world, options);
        // Stops here when resolve refused, as reading a field through an expected that holds an
        // error is undefined.
        ASSERT_TRUE(config.has_value()) << config.error();
        EXPECT_EQ(config->run.threads, c.threads);
        EXPECT_EQ(config->run.exact_threads, c.exact);
        EXPECT_EQ(config->report.multithreaded, c.multithreaded);
    }
}

// The variable and the option must agree on what a thread count is, so each value is given to
// resolve and to parse_thread_count. Signs, spaces and zero are refused, and so is
// 99999999999999999999, which is above 18446744073709551615, the largest 64-bit number. Leading
// zeros are fine, as "007" in WorkerThreads shows.
TEST(Resolve, RefusesThreadCountsThatTheOptionRefusesToo) {
    for (const char* value : {"0", "two", "", "-1", "+3", " 4", "4 ", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        FakeWorld world;
        world.variables["SERVICE_TEST_THREADS"] = value;
        const auto config = resolve_in(world, Options{});
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error(), "SERVICE_TEST_THREADS must be a positive integer (was " +
                                      std::string(value) + ")");
        EXPECT_FALSE(parse_thread_count(value).has_value());
    }
}

// Either the option or the variable can turn capture off, and neither can turn it back on against
// the other: with no_capture set, the variable at "0" still gives no capture.
TEST(Resolve, Capture) {
    struct Case {
        bool no_capture;
        std::optional<std::string> variable;
        bool capture;
    };
    const Case cases[] = {
        {false, std::nullopt, true}, {true, std::nullopt, false}, {false, "0", true},
        {false, "1", false},         {false, "", false},          {true, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.no_capture << " " << c.variable.value_or("unset"));
        FakeWorld world;
        if (c.variable) {
            world.variables["SERVICE_TEST_NOCAPTURE"] = *c.variable;
        }
        Options options;
        options.no_capture = c.no_capture;
        EXPECT_EQ(resolve_in(world, options)->run.capture, c.capture);
    }
}

// Under Auto, colour needs a terminal and a single thread: a terminal with 2 threads gives none.
// CLICOLOR_FORCE at "1" lifts both conditions, as the row with no terminal and 4 threads shows,
// but NO_COLOR at "1" wins when both are set. Always and Never ignore the two variables.
TEST(Resolve, Colour) {
    struct Case {
        ColorChoice choice;
        bool terminal;
        std::size_t threads;
        std::optional<std::string> no_color;
        std::optional<std::string> clicolor_force;
        bool color;
    };
    // Gives the table a short word for an absent variable; it converts to an empty optional in
    // either column.
    const std::nullopt_t unset = std::nullopt;
    const Case cases[] = {
        {ColorChoice::Auto, true, 1, unset, unset, true},
        {ColorChoice::Auto, true, 2, unset, unset, false},
        {ColorChoice::Auto, false, 1, unset, unset, false},
        {ColorChoice::Always, false, 4, unset, unset, true},
        {ColorChoice::Never, true, 1, unset, unset, false},
        // The conventions of the environment, under auto only.
        {ColorChoice::Auto, true, 1, "1", unset, false},
        {ColorChoice::Auto, true, 1, "", unset, true},
        {ColorChoice::Auto, false, 4, unset, "1", true},
        {ColorChoice::Auto, false, 1, unset, "0", false},
        {ColorChoice::Auto, false, 1, unset, "", false},
        {ColorChoice::Auto, true, 1, "1", "1", false},
        {ColorChoice::Always, false, 1, "1", unset, true},
        {ColorChoice::Never, true, 1, unset, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.choice) << " terminal " << c.terminal << " threads "
                     << c.threads << " NO_COLOR " << c.no_color.value_or("<unset>")
                     << " CLICOLOR_FORCE " << c.clicolor_force.value_or("<unset>"));
        FakeWorld world;
        world.terminal = c.terminal;
        if (c.no_color) {
            world.variables["NO_COLOR"] = *c.no_color;
        }
        if (c.clicolor_force) {
            world.variables["CLICOLOR_FORCE"] = *c.clicolor_force;
        }
        Options options;
        options.color = c.choice;
        // Set for each row through the option, because the default would come from the 6
        // processors of FakeWorld and no row could then have the single thread that Auto asks for.
        options.test_threads = c.threads;
        EXPECT_EQ(resolve_in(world, options)->report.color, c.color);
    }
}

// The variable takes "0" or "1" and is looked at for Junit alone. The value "yes" is therefore an
// error under Junit and goes unnoticed under Json.
TEST(Resolve, StrictJunit) {
    struct Case {
        Format format;
        std::optional<std::string> variable;
        // Holds the expected flag or the expected error. A row that expects false still has a
        // value, so compare has_value() for acceptance and *strict for the flag, and do not take
        // one for the other.
        std::expected<bool, std::string> strict;
    };
    const Case cases[] = {
        {Format::Junit, std::nullopt, false},
        {Format::Junit, "0", false},
        {Format::Junit, "1", true},
        {Format::Junit, "yes",
         std::unexpected("SERVICE_TEST_JUNIT_STRICT must be 0 or 1 (was yes)")},
        // Read only for the format it changes.
        {Format::Json, "yes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("<unset>"));
        FakeWorld world;
        if (c.variable) {
            world.variables["SERVICE_TEST_JUNIT_STRICT"] = *c.variable;
        }
        Options options;
        options.format = c.format;
        const auto config = resolve_in(world, options);
        // An ASSERT, so that the branches below read the same side of both objects: two values or
        // two errors.
        ASSERT_EQ(config.has_value(), c.strict.has_value());
        if (config) {
            EXPECT_EQ(config->report.junit_strict, *c.strict);
        } else {
            EXPECT_EQ(config.error(), c.strict.error());
        }
    }
}

// One world goes through three kinds of run. The malformed doctest limit does no harm to a plain
// run, makes a run with report_time fail, and is then removed so that the valid unit limit "10,20"
// can be followed into the report and into enforcement.
TEST(Resolve, TimeLimitsAreReadOnlyWhenShownOrEnforced) {
    FakeWorld world;
    world.variables["SERVICE_TEST_TIME_UNIT"] = "10,20";
    world.variables["SERVICE_TEST_TIME_DOCTEST"] = "not a limit";

    // Success here shows that the limits were not parsed, since the doctest value in the same
    // world is not a valid one.
    const auto plain = resolve_in(world, Options{});
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->run.enforced_limits.has_value());

    Options report;
    report.report_time = true;
    const auto refused = resolve_in(world, report);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "SERVICE_TEST_TIME_DOCTEST must be WARN_MS,CRITICAL_MS with the warning time not "
              "above the critical one (was not a limit)");

    // With the bad value gone, the same options must now be accepted, which shows that it alone
    // caused the refusal.
    world.variables.erase("SERVICE_TEST_TIME_DOCTEST");
    const auto shown = resolve_in(world, report);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->report.limits.unit.critical, std::chrono::milliseconds(20));
    // Showing times does not enforce them: report_time fills report.limits only, and it takes
    // ensure_time to fill run.enforced_limits.
    EXPECT_FALSE(shown->run.enforced_limits.has_value());

    Options ensure;
    ensure.ensure_time = true;
    const auto enforced = resolve_in(world, ensure);
    ASSERT_TRUE(enforced->run.enforced_limits.has_value());
    EXPECT_EQ(enforced->run.enforced_limits->unit.warn, std::chrono::milliseconds(10));
}

// Tests the edge itself: kLongestLimit is accepted, one millisecond more is refused, and so is
// 9223372036854775807, the largest signed 64-bit number. The warning time stays at 1 in each row,
// so the order of the two times is right and only the size of the second can be the reason for a
// refusal.
TEST(Resolve, RefusesTimeLimitsTheClockCannotHold) {
    const std::string longest = std::to_string(kLongestLimit.count());
    struct Case {
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        {"1," + longest, true},
        {"1," + std::to_string(kLongestLimit.count() + 1), false},
        {"1,9223372036854775807", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeWorld world;
        world.variables["SERVICE_TEST_TIME_INTEGRATION"] = c.value;
        Options options;
        options.ensure_time = true;
        const auto config = resolve_in(world, options);
        EXPECT_EQ(config.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(config.error(),
                      "SERVICE_TEST_TIME_INTEGRATION must be WARN_MS,CRITICAL_MS "
                      "with times of at most " +
                          longest + " ms, which the clock can hold (was " + c.value + ")");
        }
    }
}

// A seed is drawn only when shuffling is on and none was given: that row expects 77 and one draw.
// A given seed is carried over as it is, even with shuffle off, where 5 stays 5 and nothing is
// drawn.
TEST(Resolve, ShuffleSeed) {
    struct Case {
        bool shuffle;
        std::optional<std::uint64_t> seed;
        std::optional<std::uint64_t> resolved;
        int drawn;
    };
    const Case cases[] = {
        {false, std::nullopt, std::nullopt, 0},
        {true, std::nullopt, 77, 1},
        {true, 5, 5, 0},
        {false, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shuffle << " " << c.seed.value_or(0));
        // A new world for each row, so that seeds_drawn starts at 0 and counts this call alone.
        FakeWorld world;
        Options options;
        options.shuffle = c.shuffle;
        options.shuffle_seed = c.seed;
        EXPECT_EQ(resolve_in(world, options)->selection.shuffle_seed, c.resolved);
        EXPECT_EQ(world.seeds_drawn, c.drawn);
    }
}

// The isolating build runs tests in child processes unless force_run_in_process is set. When it
// is, isolate turns false and end_process_on_failure turns true, because a failed check then ends
// the runner's own process.
TEST(Resolve, IsolationFollowsTheBuild) {
    struct Case {
        BuildOptions build;
        bool force_in_process;
        bool isolate;
        bool end_process_on_failure;
    };
    const Case cases[] = {
        {kPlain, false, false, false},
        {kIsolating, false, true, false},
        {kIsolating, true, false, true},
    };
    for (const Case& c : cases) {
        FakeWorld world;
        Options options;
        options.force_run_in_process = c.force_in_process;
        const auto config = resolve_in(world, options, c.build);
        EXPECT_EQ(config->action, Action::Run);
        EXPECT_EQ(config->run.isolate, c.isolate);
        EXPECT_EQ(config->end_process_on_failure, c.end_process_on_failure);
    }
}

// SERVICE_TEST_ISOLATE overrides the build in both directions, but "1" gives way to
// force_run_in_process. In these rows end_process_on_failure is true just where the build isolates
// and the run does not: kIsolating with "0" gives true, while kPlain with "0" gives false, as a
// failed check does not end the process there.
TEST(Resolve, IsolationAtRunTime) {
    struct Case {
        BuildOptions build;
        std::optional<std::string> variable;
        bool force_in_process;
        bool isolate;
        bool end_process_on_failure;
    };
    const Case cases[] = {
        {kPlain, "1", false, true, false},     {kPlain, "0", false, false, false},
        {kPlain, "1", true, false, false},     {kIsolating, "0", false, false, true},
        {kIsolating, "1", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.build.isolate << " " << *c.variable << " " << c.force_in_process);
        FakeWorld world;
        // Each row of this table sets the variable, so it is dereferenced without a check; a row
        // with no value would need one.
        world.variables["SERVICE_TEST_ISOLATE"] = *c.variable;
        Options options;
        options.force_run_in_process = c.force_in_process;
        const auto config = resolve_in(world, options, c.build);
        ASSERT_TRUE(config.has_value()) << config.error();
        EXPECT_EQ(config->run.isolate, c.isolate);
        EXPECT_EQ(config->end_process_on_failure, c.end_process_on_failure);
    }
    FakeWorld world;
    world.variables["SERVICE_TEST_ISOLATE"] = "yes";
    EXPECT_EQ(resolve_in(world, Options{}).error(),
              "SERVICE_TEST_ISOLATE must be 0 or 1 (was yes)");
}

// Looking for culprits is on when the variable is unset, "0" turns it off, and a word such as "no"
// is an error and not another way to say "0".
TEST(Resolve, FindingCulpritsCanBeTurnedOff) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"1", true}, {"0", false}};
    for (const auto& [variable, find] : cases) {
        FakeWorld world;
        if (variable) {
            world.variables["SERVICE_TEST_FIND_CULPRITS"] = *variable;
        }
        const auto config = resolve_in(world, Options{});
        ASSERT_TRUE(config.has_value()) << config.error();
        EXPECT_EQ(config->run.find_culprits, find) << variable.value_or("unset");
    }
    FakeWorld world;
    world.variables["SERVICE_TEST_FIND_CULPRITS"] = "no";
    EXPECT_EQ(resolve_in(world, Options{}).error(),
              "SERVICE_TEST_FIND_CULPRITS must be 0 or 1 (was no)");
}

// Both variables must be set or neither, and the index counts from 0, so with 3 shards "2" is the
// last one accepted and "3" is refused. The total is judged first: for "0" and "0" the message is
// about the total, though the index is not below it either. A total of 1 still gives a Shard and
// not an empty optional.
TEST(Resolve, Shards) {
    struct Case {
        std::optional<std::string> total;
        std::optional<std::string> index;
        // The index comes first and the total second, the reverse of the two columns above: "3"
        // and "2" become Shard{2, 3}.
        std::optional<Shard> shard;
        std::string error;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"3", "0", Shard{0, 3}, ""},
        {"3", "2", Shard{2, 3}, ""},
        {"1", "0", Shard{0, 1}, ""},
        {"3", "3", std::nullopt,
         "TEST_SHARD_INDEX must be a number below TEST_TOTAL_SHARDS (was 3, of 3 shards)"},
        {"3", "-1", std::nullopt,
         "TEST_SHARD_INDEX must be a number below TEST_TOTAL_SHARDS (was -1, of 3 shards)"},
        {"0", "0", std::nullopt, "TEST_TOTAL_SHARDS must be a number > 0 (was 0)"},
        {"x", "0", std::nullopt, "TEST_TOTAL_SHARDS must be a number > 0 (was x)"},
        {"3", std::nullopt, std::nullopt, "TEST_TOTAL_SHARDS is set without TEST_SHARD_INDEX"},
        {std::nullopt, "1", std::nullopt, "TEST_SHARD_INDEX is set without TEST_TOTAL_SHARDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total.value_or("unset") + " " + c.index.value_or("unset"));
        // Each row is tried as a run and as a listing, since both must select the same shard and
        // refuse the same values.
        for (const bool list : {false, true}) {
            FakeWorld world;
            if (c.total) {
                world.variables["TEST_TOTAL_SHARDS"] = *c.total;
            }
            if (c.index) {
                world.variables["TEST_SHARD_INDEX"] = *c.index;
            }
            Options options;
            options.list = list;
            const auto config = resolve_in(world, options);
            if (c.error.empty()) {
                ASSERT_TRUE(config.has_value()) << config.error();
                EXPECT_EQ(config->selection.shard, c.shard);
            } else {
                ASSERT_FALSE(config.has_value());
                EXPECT_EQ(config.error(), c.error);
            }
        }
    }
}

// Shards are separate runs, and if each drew a seed of its own they would not shuffle alike.
// Resolve therefore refuses a sharded shuffle without a seed, and does so before it draws one,
// which the count of 0 shows. With the seed 9 the same shard is accepted.
TEST(Resolve, AShardedShuffleNeedsASeedEveryShardShares) {
    FakeWorld world;
    world.variables["TEST_TOTAL_SHARDS"] = "2";
    world.variables["TEST_SHARD_INDEX"] = "1";
    Options options;
    options.shuffle = true;
    const auto refused = resolve_in(world, options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(world.seeds_drawn, 0);
    options.shuffle_seed = 9;
    EXPECT_EQ(resolve_in(world, options)->selection.shuffle_seed, 9u);
}

// A run carries both paths over unchanged. Help leaves premature_exit_file unset although the
// variable is still there.
TEST(Resolve, FilesOfATestEngine) {
    FakeWorld world;
    world.variables["TEST_SHARD_STATUS_FILE"] = "/tmp/status";
    world.variables["TEST_PREMATURE_EXIT_FILE"] = "/tmp/premature";
    const auto config = resolve_in(world, Options{});
    EXPECT_EQ(config->shard_status_file, "/tmp/status");
    EXPECT_EQ(config->premature_exit_file, "/tmp/premature");
    Options help;
    help.help = true;
    EXPECT_FALSE(resolve_in(world, help)->premature_exit_file.has_value());
}

// The bad values act as traps: an action that read one of them and checked it would fail. Help
// must read no variable at all, even with report_time set.
TEST(Resolve, HelpAndListingReadOnlyWhatTheyNeed) {
    FakeWorld world;
    world.variables["SERVICE_TEST_THREADS"] = "bad";
    world.variables["SERVICE_TEST_TIME_UNIT"] = "bad";

    Options help;
    help.help = true;
    help.report_time = true;
    EXPECT_EQ(resolve_in(world, help)->action, Action::Help);
    // Must come before the listing below, which uses the same world and may read variables of its
    // own.
    EXPECT_TRUE(world.variables_read.empty());

    Options list;
    list.list = true;
    list.report_time = true;
    list.format = Format::Terse;
    const auto listing = resolve_in(world, list);
    ASSERT_TRUE(listing.has_value()) << listing.error();
    EXPECT_EQ(listing->action, Action::List);
    EXPECT_EQ(listing->report.format, Format::Terse);
    // Counts one name and does not ask for an empty list, because a listing may read other
    // variables, such as those for shards.
    EXPECT_EQ(std::ranges::count(world.variables_read, "SERVICE_TEST_THREADS"), 0);
}

// With ensure_time a listing does need the limits, unlike the listing above that only had
// report_time. It therefore refuses a bad one just as a run would.
TEST(Resolve, AListingForEnsureTimeReadsTheLimits) {
    FakeWorld world;
    world.variables["SERVICE_TEST_TIME_INTEGRATION"] = "200,300";
    Options list;
    list.list = true;
    list.ensure_time = true;
    const auto listing = resolve_in(world, list);
    ASSERT_TRUE(listing.has_value()) << listing.error();
    EXPECT_TRUE(listing->report.list_limits);
    EXPECT_EQ(listing->report.limits.integration.critical, std::chrono::milliseconds(300));

    // A single number has no critical time. It gets the same message as a pair in the wrong order.
    world.variables["SERVICE_TEST_TIME_INTEGRATION"] = "300";
    EXPECT_EQ(resolve_in(world, list).error(),
              "SERVICE_TEST_TIME_INTEGRATION must be WARN_MS,CRITICAL_MS with the warning time "
              "not above the critical one (was 300)");
}

// Covers the options that pass through without a decision. When adding one here, give it a value
// other than its default, or the test passes even if resolve drops it.
TEST(Resolve, CarriesTheRestOfTheOptions) {
    FakeWorld world;
    Options options;
    options.filters = {"a", "b"};
    options.skip = {"c"};
    options.exact = true;
    options.run_ignored = RunIgnored::Only;
    options.exclude_should_panic = true;
    options.run_tests = false;
    options.fail_fast = true;
    options.show_output = true;
    options.logfile = "log.txt";
    options.format = Format::Json;
    const auto config = resolve_in(world, options);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->selection.filters, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(config->selection.skip, std::vector<std::string>{"c"});
    EXPECT_TRUE(config->selection.exact);
    EXPECT_EQ(config->selection.run_ignored, RunIgnored::Only);
    EXPECT_TRUE(config->selection.exclude_should_panic);
    EXPECT_FALSE(config->run.run_tests);
    EXPECT_TRUE(config->run.fail_fast);
    EXPECT_TRUE(config->report.show_output);
    EXPECT_EQ(config->report.format, Format::Json);
    EXPECT_EQ(config->report.suite_name, "runner");
    EXPECT_EQ(config->logfile, "log.txt");
    EXPECT_EQ(config->program, "/some/dir/runner");
}

// Permission comes from the build or from the variable at exactly "1". Other values, such as
// "yes", count as no permission and are not reported as errors, since the function returns a plain
// bool.
TEST(UnstablePermitted, ByTheBuildOrTheVariable) {
    struct Case {
        bool permit;
        std::optional<std::string> variable;
        bool permitted;
    };
    const Case cases[] = {
        {false, std::nullopt, false}, {true, std::nullopt, true}, {false, "1", true},
        {false, "yes", false},        {false, "0", false},
    };
    for (const Case& c : cases) {
        FakeWorld world;
        if (c.variable) {
            world.variables["SERVICE_TEST_UNSTABLE"] = *c.variable;
        }
        EXPECT_EQ(unstable_permitted({.permit_unstable = c.permit, .isolate = false}, world.host()),
                  c.permitted)
            << c.variable.value_or("unset");
    }
}

}  // namespace
}  // namespace harness::detail
