// Tests written with every authoring form: fixtures, parameterised and typed
// tests, approximate and matcher checks, death checks, display names and
// tags. Tests whose names start with "fails_" fail on purpose; the others
// pass. Fixtures append what they do to the file AUTHORING_LOG names, when
// set, one line each.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <harness/approx.hpp>
#include <harness/death.hpp>
#include <harness/fixture.hpp>
#include <harness/harness.hpp>
#include <harness/matchers.hpp>
#include <harness/parameterised.hpp>
#include <harness/typed.hpp>

namespace {

// Each call opens the file in append mode and closes it when the temporary stream dies at the end
// of the statement. The line is therefore on file before the caller goes on, even if the process
// ends right after, and lines from separate processes follow each other. With the variable unset
// nothing is written.
void log_line(const std::string& line) {
    if (const char* path = std::getenv("AUTHORING_LOG")) {
        std::ofstream(path, std::ios::app) << line << '\n';
    }
}

// suite_value starts at 0 and becomes 41 in set_up_suite, so a test that reads 41 shows that the
// suite's set-up ran before it in the same process.
struct Counter : harness::Fixture {
    static inline int suite_value = 0;
    static void set_up_suite() {
        suite_value = 41;
        log_line("counter suite set up");
    }
    static void tear_down_suite() { log_line("counter suite torn down"); }
    Counter() { log_line("counter constructed"); }
    ~Counter() override { log_line("counter destroyed"); }
    // Belongs to the object, unlike suite_value: counts_up leaves it at 2, so starts_at_one holds
    // in any order only if each test gets an object of its own.
    int value = 1;
};

}  // namespace

HARNESS_TEST_F(Counter, starts_at_one) {
    HARNESS_CHECK_EQ(value, 1);
    HARNESS_CHECK_EQ(suite_value, 41);
}

HARNESS_TEST_F(Counter, counts_up) {
    ++value;
    HARNESS_CHECK_EQ(value, 2);
}

// value is still 1 here, so the check fails; the destructor's log line then tells whether the
// object was destroyed after a failure.
HARNESS_TEST_F(Counter, fails_and_is_destroyed) {
    HARNESS_CHECK_EQ(value, 3);
}

HARNESS_TEST_F(Counter, skips_and_is_destroyed) {
    harness::skip("not today");
}

namespace {

// Both tests of this suite have empty bodies, so their failure can come from the throwing set-up
// alone.
struct BrokenSuite : harness::Fixture {
    static void set_up_suite() { throw std::runtime_error("no scratch directory"); }
    static void tear_down_suite() { log_line("broken suite torn down"); }
};

// A constructor that throws leaves no object, so neither a test body nor the fixture's destructor
// can run on it.
struct ThrowingFixture : harness::Fixture {
    ThrowingFixture() { throw std::runtime_error("the port is taken"); }
};

// The test body is empty and leaves open_handles at 1, so the comparison with 0 fails during
// destruction, after the body is done.
struct FailingDestructor : harness::Fixture {
    ~FailingDestructor() override { HARNESS_CHECK_EQ(open_handles, 0); }
    int open_handles = 1;
};

}  // namespace

HARNESS_TEST_F(BrokenSuite, fails_first) {}
HARNESS_TEST_F(BrokenSuite, fails_second) {}
HARNESS_TEST_F(ThrowingFixture, fails_to_construct) {}
HARNESS_TEST_F(FailingDestructor, fails_when_destroyed) {}

// One identifier in two suites of one file.
HARNESS_TEST(same_name, .suite = "first") {}
HARNESS_TEST(same_name, .suite = "second") {}

// The two hex escapes are the UTF-8 bytes of one accented letter. They end the literal; a
// following character that is a hex digit, such as a or b, would be read as part of the escape.
HARNESS_TEST(tagged, .suite = "names", .display_name = "a name with spaces, and \xc3\xa9",
             .tags = {"slow", "db"}) {}
// Shares the tag slow with the test above but lacks db, so db tells the two apart and slow does
// not.
HARNESS_TEST(tagged_slow, .suite = "names", .tags = {"slow"}) {}

// Parameterised tests.
HARNESS_TEST_P(squares, harness::values(0, 3, -4), .suite = "param") {
    HARNESS_CHECK_GE(param * param, 0);
}

// The lengths are 5, 9 and 0, so "two words" sits exactly on the bound and the empty string is a
// value like the others.
HARNESS_TEST_P(words, harness::values<std::string>("alpha", "two words", ""), .suite = "param") {
    HARNESS_CHECK_LE(param.size(), 9U);
}

// The odd numbers 1 and 3 leave a remainder of 1 and fail, while the even ones pass, so one table
// gives both results.
HARNESS_TEST_P(fails_on_odd, harness::range(0, 4), .suite = "param") {
    HARNESS_CHECK_EQ(param % 2, 0);
}

namespace {
struct Point {
    int x;
    int y;
};
// A container of the user's own kind, from a function.
std::list<Point> points() {
    return {{1, 2}, {3, 4}};
}
}  // namespace

// The first point passes with 1 < 3; the second fails, since 3 < 3 is false.
HARNESS_TEST_P(fails_on_a_point, points(), .suite = "param") {
    HARNESS_CHECK_LT(param.x, 3);
}

// Two numbers and two flags make four pairs. Both numbers are above 0, so the check holds whatever
// the flag is.
HARNESS_TEST_P(pairs, harness::product(harness::values(1, 2), harness::booleans()),
               .suite = "param", .tags = {"product"}) {
    const auto& [number, flag] = param;
    HARNESS_CHECK(number > 0 || flag);
}

// The naming function gives "twenty" to anything but 10, so a third value would need a name of its
// own here to stay distinct.
HARNESS_TEST_P(named_rows,
               harness::named(harness::values(10, 20),
                              [](int v) { return v == 10 ? "ten" : "twenty"; }),
               .suite = "param") {
    HARNESS_CHECK_EQ(param % 10, 0);
}

// With no values there is nothing to run the body on; the failure comes from the empty table.
HARNESS_TEST_P(fails_empty, std::vector<int>{}, .suite = "param") {}

HARNESS_TEST_P(
    fails_to_read,
    [] {
        throw std::runtime_error("the table file is missing");
        // Not reached, but it gives the lambda its return type. Without it the lambda would return
        // void and the call would yield no list of values.
        return std::vector<int>{};
    }(),
    .suite = "param") {}

// Needs a fresh Counter for each value: 1 + 1 is 2 and 1 + 2 is 3. On a shared object the second
// run would reach 4 and fail.
HARNESS_FIXTURE_TEST_P(Counter, adds, harness::values(1, 2)) {
    value += param;
    HARNESS_CHECK_EQ(value, 1 + param);
}

// Typed tests.
namespace {
using Numbers = harness::types<int, unsigned char, std::pair<int, long>, std::string>;
}

// Empty braces value-initialise, giving 0, a pair of zeros or an empty string; each listed type
// must therefore be default constructible and comparable with ==.
HARNESS_TYPED_TEST(default_is_empty, Numbers, .suite = "typed") {
    HARNESS_CHECK(TestType{} == TestType{});
}

namespace {

template <class T>
struct Stack : harness::Fixture {
    // A static member of a template exists once for each T, so every type counts its own set-ups
    // and the test expects 1, not a total over the four types.
    static inline int suites = 0;
    static void set_up_suite() { ++suites; }
    std::vector<T> items;
};

}  // namespace

HARNESS_TYPED_TEST_F(Stack, starts_empty, Numbers) {
    // The base class depends on TestType, so its members are found only through this-> or a
    // qualified name.
    HARNESS_CHECK(this->items.empty());
    HARNESS_CHECK_EQ(Stack<TestType>::suites, 1);
    this->items.emplace_back();
    HARNESS_CHECK_EQ(this->items.size(), 1U);
}

// Approximate checks.
HARNESS_TEST(approximate, .suite = "checks") {
    // In doubles the sum is 0.30000000000000004, a rounding error away from 0.3, which == would
    // reject.
    HARNESS_CHECK_DOUBLE_EQ(0.1 + 0.2, 0.3);
    HARNESS_CHECK_FLOAT_EQ(0.1f + 0.2f, 0.3f);
    HARNESS_CHECK_NEAR(1.0, 1.05, 0.1);
}

// The sides differ by about 0.01, far beyond rounding error.
HARNESS_TEST(fails_double_eq, .suite = "checks") {
    HARNESS_CHECK_DOUBLE_EQ(0.1 + 0.2, 0.31);
}

HARNESS_TEST(fails_near, .suite = "checks") {
    HARNESS_CHECK_NEAR(1.0, 1.5, 0.25);
}

HARNESS_TEST(fails_exact_values, .suite = "checks") {
    // The same sum that passes the approximate check fails this exact one. The EXPECT form lets
    // the test go on, so all five comparisons are reported.
    HARNESS_EXPECT_EQ(0.1 + 0.2, 0.3);
    HARNESS_EXPECT_EQ(std::optional<int>(), std::optional<int>(3));
    // The outer parentheses keep the comma between the template arguments from splitting the
    // macro's arguments. The sides hold different alternatives, so they are unequal whatever the
    // values.
    HARNESS_EXPECT_EQ((std::variant<int, std::string>("x")), (std::variant<int, std::string>(2)));
    HARNESS_EXPECT_EQ(std::byte{0x2a}, std::byte{0x2b});
    HARNESS_EXPECT_EQ(std::u8string(u8"caf\u00e9"), std::u8string(u8"cafe"));
}

// Matchers.
HARNESS_TEST(matchers, .suite = "checks") {
    const std::string greeting = "hello world";
    HARNESS_CHECK_THAT(greeting, harness::starts_with("hello") && harness::ends_with("world"));
    // The pattern stands in the middle of the text, so a match of a part is enough; "zzz" is
    // absent, so the left side alone makes this hold.
    HARNESS_CHECK_THAT(greeting, harness::matches_regex("o w") || harness::has_substring("zzz"));
    HARNESS_CHECK_THAT(greeting, !harness::has_substring("bye"));
    const std::vector<int> ids = {3, 1, 2};
    HARNESS_CHECK_THAT(ids, harness::unordered_elements_are(std::vector<int>{1, 2, 3}));
    HARNESS_CHECK_THAT(ids, harness::elements_are(std::vector<int>{3, 1, 2}));
    HARNESS_CHECK_THAT(ids, harness::contains(2) && harness::each(harness::gt(0)));
    HARNESS_CHECK_THAT(ids, harness::size_is(3));
    HARNESS_CHECK_THAT(4, harness::satisfies([](int v) { return v % 2 == 0; }, "an even number"));
    HARNESS_CHECK_THROWS_WITH(throw std::runtime_error("disk full: /tmp"),
                              harness::starts_with("disk full"));
    HARNESS_CHECK_THROWS_WITH(throw std::invalid_argument("bad"), "bad");
}

HARNESS_TEST(fails_matchers, .suite = "checks") {
    const std::vector<int> ids = {3, 1};
    // Only the left half fails: 7 is absent, while the size 2 satisfies ge(2).
    HARNESS_EXPECT_THAT(ids, harness::contains(7) && harness::size_is(harness::ge(2)));
    HARNESS_EXPECT_THAT(std::string("hello"),
                        harness::any_of(harness::ends_with("x"), harness::matches_regex("^h.z")));
    HARNESS_EXPECT_THROWS_WITH(throw std::runtime_error("disk full"),
                               harness::has_substring("permission"));
    HARNESS_EXPECT_THROWS_WITH(static_cast<void>(0), "anything");
}

// Death checks.
HARNESS_TEST(dies, .suite = "death") {
    HARNESS_CHECK_DEATH(std::abort(), harness::killed_by(SIGABRT), "");
    HARNESS_CHECK_DEATH(
        {
            std::fputs("closing the store\n", stderr);
            std::exit(3);
        },
        harness::exits_with(3), "closing the st[a-z]+");
    HARNESS_CHECK_DEATH(std::raise(SIGSEGV), harness::dies(), "");
    // What the statement writes through the C++ streams, which the harness
    // routes: the child's own standard error.
    HARNESS_CHECK_DEATH(
        {
            std::cerr << "through std::cerr\n";
            std::exit(5);
        },
        harness::exits_with(5), "^through std::cerr");
}

HARNESS_TEST(fails_does_not_die, .suite = "death") {
    HARNESS_CHECK_DEATH(static_cast<void>(0), harness::dies(), "");
}

// Three ways to miss: the wrong exit status, an end by signal instead of an exit, and the right
// status with text on standard error that lacks the pattern.
HARNESS_TEST(fails_wrong_status, .suite = "death") {
    HARNESS_EXPECT_DEATH(std::exit(4), harness::exits_with(3), "");
    HARNESS_EXPECT_DEATH(std::abort(), harness::exits_with(3), "");
    HARNESS_EXPECT_DEATH(
        {
            std::fputs("something else\n", stderr);
            std::exit(3);
        },
        harness::exits_with(3), "closing");
}

namespace {

// Gone, or a zombie nobody reaped yet: it runs no more.
bool has_ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string skip;
    std::string state;
    // The fields are the process id, the name and the state, split at white space, so the name
    // must hold no space. If the file can't be opened the reads fail, which counts as ended.
    return !(stat >> skip >> skip >> state) || state == "Z";
}

}  // namespace

HARNESS_TEST(fails_hangs, .suite = "death") {
    // A grandchild holding the pipes as well: both end with the group, as
    // soon as the check fails, before the run ends.
    HARNESS_EXPECT_DEATH(
        {
            if (::fork() == 0) {
                log_line("grandchild " + std::to_string(::getpid()));
                ::pause();
            }
            ::pause();
        },
        harness::dies().within(std::chrono::milliseconds(300)), "");
    if (const char* path = std::getenv("AUTHORING_LOG")) {
        std::ifstream log(path);
        std::string word;
        std::string pid;
        // Reads the first two words of the log, so the grandchild's line must be the first in it.
        log >> word >> pid;
        // Waits at most 100 times 10 ms, about a second, because the end of another process is not
        // seen at once.
        for (int i = 0; i < 100 && !has_ended(pid); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        HARNESS_CHECK(has_ended(pid));
    }
}

HARNESS_TEST(fails_check_in_statement, .suite = "death") {
    HARNESS_CHECK_DEATH(HARNESS_CHECK(1 == 2), harness::dies(), "");
}

// Fails on its third run in one process: what --repeat hunts for.
// Its runs are counted in the file AUTHORING_RUNS names: each run of a
// repeated selection is a process of its own.
HARNESS_TEST(fails_on_its_third_run, .suite = "flaky") {
    const char* path = std::getenv("AUTHORING_RUNS");
    // Must come before path is used: a null pointer is no valid file name for the streams below.
    HARNESS_CHECK(path != nullptr);
    // The temporary stream closes at the end of this statement, so the new character is in the
    // file before it is counted.
    std::ofstream(path, std::ios::app) << 'x';
    std::ifstream counted(path);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string runs((std::istreambuf_iterator<char>(counted)),
                           std::istreambuf_iterator<char>());
    HARNESS_CHECK_NE(runs.size(), std::size_t{3});
}
