// A suite in GoogleTest's style that leans on what real suites lean on,
// built twice (against the front end and against GoogleTest) and compared
// test by test: names, results and failure messages. Tests named Fails*
// fail on purpose, Skips* skip on purpose, in both builds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest-spi.h>

namespace {

// The private member is reachable from outside only through the friend declaration, which grants
// access to a single test and not to its whole suite.
class Counter {
public:
    int value() const { return value_; }
    void bump() { ++value_; }

private:
    // The friend is the class that TEST builds from these two names, so renaming the suite or the
    // test, or moving either side to another namespace, makes the read of value_ below fail to
    // compile.
    FRIEND_TEST(CounterInternals, SeesThePrivateValue);
    int value_ = 0;
};

TEST(CounterInternals, SeesThePrivateValue) {
    Counter counter;
    counter.bump();
    EXPECT_EQ(counter.value_, 1);
}

// --- Plain assertions, passing and failing ---

bool IsEven(int n) {
    return n % 2 == 0;
}
// Returning a result object in place of a bool lets the failure message carry the reason: for 5,
// EXPECT_TRUE reports "5 is odd" beside the expression.
testing::AssertionResult IsEvenExplained(int n) {
    if (n % 2 == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << n << " is odd";
}
bool SumsToFifteen(int a, int b, int c, int d, int e) {
    return a + b + c + d + e == 15;
}
// A predicate formatter gets the source text of its argument first and the value second. Called
// through EXPECT_PRED_FORMAT1 with -2, it answers "-2 is -2, not positive".
testing::AssertionResult PositiveFormat(const char* text, int value) {
    if (value > 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << text << " is " << value << ", not positive";
}

// NOLINTBEGIN(performance-enum-size): the sizes are those of real suites' enums.
enum Colour { kRed, kGreen };
// A scoped enum does not convert to an integer by itself, as Colour does, so a failure has to
// print its values another way.
enum class Shape { kCircle = 1, kSquare = 2 };
// NOLINTEND(performance-enum-size)
struct Point {
    int x;
    int y;
    // Spelt out, so the suite builds in C++17 too.
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

TEST(Assertions, AllHold) {
    int value = 3;
    const int* pointer = &value;
    int* null_pointer = nullptr;
    EXPECT_TRUE(IsEven(2));
    EXPECT_FALSE(IsEven(3));
    EXPECT_TRUE(IsEvenExplained(4));
    EXPECT_EQ(value, 3);
    EXPECT_NE(value, 4);
    EXPECT_LT(1, 2);
    EXPECT_LE(2, 2);
    EXPECT_GT(3, 2);
    EXPECT_GE(3, 3);
    EXPECT_STREQ("abc", std::string("abc").c_str());
    EXPECT_STRNE("abc", "abd");
    EXPECT_STRCASEEQ("abc", "ABC");
    EXPECT_STRCASENE("abc", "abd");
    EXPECT_FLOAT_EQ(0.1f + 0.2f, 0.3f);
    // In doubles 0.1 + 0.2 is 0.30000000000000004, so a plain == would fail; this check and the
    // float one above accept values up to 4 representable steps apart.
    EXPECT_DOUBLE_EQ(0.1 + 0.2, 0.3);
    EXPECT_NEAR(1.0, 1.05, 0.1);
    // The thrown type derives from the expected one, which is enough: the statement is caught as a
    // std::logic_error.
    EXPECT_THROW(throw std::out_of_range("x"), std::logic_error);
    EXPECT_ANY_THROW(throw 1);
    // The statement really runs, so value is 4 from here on, which PositiveFormat below then sees.
    EXPECT_NO_THROW(value += 1);
    EXPECT_PRED1(IsEven, 4);
    EXPECT_PRED5(SumsToFifteen, 1, 2, 3, 4, 5 + 0 * value);
    EXPECT_PRED_FORMAT1(PositiveFormat, value);
    EXPECT_EQ(kGreen, Colour::kGreen);
    EXPECT_EQ(Shape::kSquare, Shape::kSquare);
    // The parentheses keep the commas inside the braces from being read as separators between
    // macro arguments.
    EXPECT_EQ((Point{1, 2}), (Point{1, 2}));
    EXPECT_EQ(pointer, &value);
    EXPECT_EQ(nullptr, null_pointer);
    EXPECT_EQ(NULL, null_pointer);  // NOLINT(modernize-use-nullptr): NULL is the point
    EXPECT_NE(nullptr, pointer);
    EXPECT_EQ(1u, std::vector<int>{7}.size());
    EXPECT_EQ(-1, -1L);
    EXPECT_EQ(std::vector<int>({1, 2}), (std::vector<int>{1, 2}));
    ASSERT_EQ(std::string("a"), "a");
    SUCCEED() << "a success says nothing";
}

TEST(Assertions, FailsEquality) {
    int x = 3;
    EXPECT_EQ(x, 2) << "with a message " << 7;
}
// EXPECT_ checks do not leave the test, so one run reports five failures, in this order. Turning
// one into ASSERT_ would hide those after it.
TEST(Assertions, FailsEachComparison) {
    EXPECT_NE(1, 1);
    EXPECT_LT(2, 1);
    EXPECT_LE(2, 1);
    EXPECT_GT(1, 2);
    EXPECT_GE(1, 2);
}
TEST(Assertions, FailsBooleans) {
    EXPECT_TRUE(IsEven(3));
    EXPECT_FALSE(IsEven(2));
    EXPECT_TRUE(IsEvenExplained(5));
}
TEST(Assertions, FailsTexts) {
    const char* p = "p";
    std::string s = "x";
    EXPECT_EQ(s, "y");
    EXPECT_STREQ(p, "q");
    EXPECT_STRNE(p, "p");
    EXPECT_STRCASEEQ(p, "Q");
    EXPECT_STRCASENE(p, "P");
}
TEST(Assertions, FailsFloating) {
    EXPECT_DOUBLE_EQ(1.0 / 3, 0.5);
    EXPECT_FLOAT_EQ(1.5f, 2.0f);
    EXPECT_NEAR(1.0, 2.0, 0.5);
}
// Covers the ways an exception check goes wrong: nothing is thrown, something that is no
// std::exception is thrown, a std::exception of an unrelated type is thrown, or something is
// thrown where nothing may be.
TEST(Assertions, FailsExceptions) {
    EXPECT_THROW(IsEven(1), std::runtime_error);
    EXPECT_THROW(throw 1, std::runtime_error);
    EXPECT_THROW(throw std::logic_error("lo"), std::runtime_error);
    EXPECT_ANY_THROW(IsEven(1));
    EXPECT_NO_THROW(throw std::runtime_error("boom"));
    EXPECT_NO_THROW(throw 1);
}
TEST(Assertions, FailsPredicates) {
    EXPECT_PRED1(IsEven, 3);
    EXPECT_PRED_FORMAT1(PositiveFormat, -2);
}
TEST(Assertions, StandardFormattersHold) {
    const std::string haystack = "hello";
    const char* none = nullptr;
    EXPECT_PRED_FORMAT2(testing::IsSubstring, "ell", haystack);
    // A null pointer counts as a substring of another null pointer only, so this holds while the
    // same needle against "x" fails in the next test.
    EXPECT_PRED_FORMAT2(testing::IsSubstring, none, none);
    EXPECT_PRED_FORMAT2(testing::IsNotSubstring, L"q", L"hello");
    EXPECT_PRED_FORMAT2(testing::FloatLE, 1.0F, 1.0F);
    // The sum lies two representable steps above 1.0, so it is greater, yet the formatter accepts
    // it as almost equal.
    EXPECT_PRED_FORMAT2(testing::DoubleLE, 1.0 + 4e-16, 1.0);
}
TEST(Assertions, FailsStandardFormatters) {
    const std::string haystack = "hello";
    const char* none = nullptr;
    EXPECT_PRED_FORMAT2(testing::IsSubstring, "zz", haystack);
    EXPECT_PRED_FORMAT2(testing::IsSubstring, none, "x");
    EXPECT_PRED_FORMAT2(testing::IsNotSubstring, L"ell", L"hello");
    EXPECT_PRED_FORMAT2(testing::FloatLE, 0.1F, 0.05F);
    // 1.0 / 30 is about 0.033, well below 0.1. The fatal form stands last, since it returns from
    // the test.
    ASSERT_PRED_FORMAT2(testing::DoubleLE, 0.1, 1.0 / 30);
}
TEST(Assertions, FailsValuesAsPrinted) {
    EXPECT_EQ((Point{1, 2}), (Point{2, 1}));
    EXPECT_EQ(std::vector<int>({1, 2}), (std::vector<int>{1, 3}));
    EXPECT_EQ(Shape::kCircle, Shape::kSquare);
    EXPECT_EQ(kRed, kGreen);
    EXPECT_EQ('a', 'b');
    EXPECT_EQ(std::make_pair(1, std::string("one")), std::make_pair(2, std::string("two")));
#if __cplusplus >= 201703L
    EXPECT_EQ(std::optional<int>(1), std::optional<int>());
#endif
}
TEST(Assertions, FailsExplicitly) {
    ADD_FAILURE() << "added";
    // The failure is reported at the file and line given here, not at this line, so the place
    // needn't exist.
    ADD_FAILURE_AT("elsewhere.cc", 12) << "added elsewhere";
    // FAIL returns from the test, so it has to come after the two nonfatal failures for all three
    // to be reported.
    FAIL() << "and then fatal";
}
TEST(Assertions, MixedSignsCompareAsGoogleTestDoes) {
    unsigned u = 1;
    EXPECT_EQ(1, u);
    // -1 converts to unsigned before the comparison and becomes 4294967295 where unsigned has 32
    // bits, so the two are equal.
    EXPECT_EQ(-1, 4294967295u);
    EXPECT_NE(-1, 1u);
}
TEST(Assertions, FailsMixedSignOrder) {
    // -1 is converted to unsigned first, as the built-in operator does.
    EXPECT_LT(-1, 2u);
}
TEST(Assertions, FailsInsideScopedTraces) {
    // The trace lasts as long as the object, so it needs a name; an unnamed temporary would be
    // gone before the failure below. That failure carries three traces: 42, "outer" and this one.
    const testing::ScopedTrace trace(__FILE__, __LINE__, "a trace object");
    SCOPED_TRACE("outer");
    {
        SCOPED_TRACE(42);
        EXPECT_EQ(1, 2);
    }
}

// --- Fatal failures return from the function they are written in ---

// Each test keeps its own log: tests may run at the same time.
void FailsFatallyInAHelper(bool fail, std::vector<std::string>& log) {
    // A fatal assertion is a plain return from the function it stands in, which must therefore
    // return void. With fail set, log stays empty, and the caller runs on unless it checks for
    // itself.
    ASSERT_FALSE(fail) << "the helper gave up";
    log.emplace_back("helper went on");
}

TEST(FatalFailures, FailsAndTheCallerGoesOn) {
    std::vector<std::string> log;
    FailsFatallyInAHelper(true, log);
    // This and the next check hold, so the helper's failure is the test's only one.
    EXPECT_TRUE(HasFatalFailure());
    EXPECT_TRUE(log.empty()) << "the helper went on after its fatal failure";
}
TEST(FatalFailures, FailsUnderNoFatalFailure) {
    std::vector<std::string> log;
    // The helper's fatal failure makes this macro add a fatal failure of its own and return from
    // the test, so the line below is never run.
    ASSERT_NO_FATAL_FAILURE(FailsFatallyInAHelper(true, log)) << "around the helper";
    ADD_FAILURE() << "not reached";
}
TEST(FatalFailures, HoldUnderNoFatalFailure) {
    std::vector<std::string> log;
    EXPECT_NO_FATAL_FAILURE(FailsFatallyInAHelper(false, log));
    EXPECT_FALSE(HasFailure());
    EXPECT_EQ(log.size(), 1u);
}
// Runs after tests that failed fatally and holds only if the counts begin afresh for each test.
TEST(FatalFailures, NonfatalOnesAreCountedApart) {
    EXPECT_FALSE(HasNonfatalFailure());
    EXPECT_FALSE(HasFatalFailure());
}
TEST(FatalFailures, FailsWhenTheBodyThrows) {
    throw std::runtime_error("out of the body");
}
// A thrown int has no what() to quote, so the report can't describe it as it does the
// std::runtime_error above.
TEST(FatalFailures, FailsWhenTheBodyThrowsANonException) {
    throw 3;
}

// --- A suite's tests run one at a time in their process ---

// Even while one waits rather than computes, no other starts.
std::atomic<int> g_running_at_once{0};
// The increment returns the count including the caller, so a test alone sees 1, and of two that
// overlap the later one sees 2. The sleep gives another test time to start, and the value is kept
// because the counter has already gone down when it is checked.
void RunsAloneForAWhile() {
    const int running = ++g_running_at_once;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --g_running_at_once;
    EXPECT_EQ(running, 1) << "another test of the process ran meanwhile";
}
TEST(OneAtATime, First) {
    RunsAloneForAWhile();
}
TEST(OneAtATime, Second) {
    RunsAloneForAWhile();
}
TEST(OneAtATime, Third) {
    RunsAloneForAWhile();
}

// --- Failures on threads the test starts are the test's ---

TEST(OtherThreads, FailsOnAThreadAndSeesIt) {
    // The join comes before the checks, so the failure has been recorded by the time HasFailure
    // reads the counts.
    std::thread([] { ADD_FAILURE() << "from a thread"; }).join();
    EXPECT_TRUE(HasFailure());
    EXPECT_TRUE(HasNonfatalFailure());
    EXPECT_FALSE(HasFatalFailure());
}
TEST(OtherThreads, FailsFatallyOnAThreadAndSeesIt) {
    // The assertion returns from the lambda, not from the test, so the checks below still run and
    // see a failure that is fatal and not nonfatal.
    std::thread([] { ASSERT_TRUE(false) << "fatal on a thread"; }).join();
    EXPECT_TRUE(HasFatalFailure());
    EXPECT_FALSE(HasNonfatalFailure());
}
// The two tests before left failures on other threads. The front end keeps the count of these as
// it stood when a test began, in others_at_start, so that earlier ones are not charged to this
// test.
TEST(OtherThreads, SeeNoFailureOfTheTestsBefore) {
    EXPECT_FALSE(HasFailure());
}

// --- Expectations of failures (gtest-spi.h) ---

// The statements of these expectations may not name local variables.
void GivesUp() {
    ASSERT_TRUE(false) << "the helper gave up";
}
void GoesWrong() {
    EXPECT_EQ(1, 2) << "the helper went wrong";
}

TEST(ExpectedFailures, HoldForEachKind) {
    EXPECT_FATAL_FAILURE(GivesUp(), "gave up");
    EXPECT_NONFATAL_FAILURE(GoesWrong(), "went wrong");
    // The text is searched for as a substring, and it may come from what the assertion itself
    // writes, not just from the message streamed into it. This call also passes it as a
    // std::string.
    EXPECT_NONFATAL_FAILURE(GoesWrong(), std::string("Expected equality"));
    // The plain forms take failures of the calling thread only; these take those of other threads
    // too. The join is part of the statement, so the failure arrives while the expectation is
    // still listening.
    EXPECT_FATAL_FAILURE_ON_ALL_THREADS(std::thread(&GivesUp).join(), "gave up");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread(&GoesWrong).join(), "went wrong");
    EXPECT_FALSE(HasFailure()) << "an expected failure counted for the test";
}
TEST(ExpectedFailures, FailsWithoutAFailure) {
    // The statement is a lone semicolon, so no failure comes and the expectation itself fails.
    EXPECT_FATAL_FAILURE(;, "gave up");
    EXPECT_NONFATAL_FAILURE(IsEven(2), "went wrong");
}
// The text matches in both cases and only the kind differs, so it is the mismatch of fatal and
// nonfatal that is reported.
TEST(ExpectedFailures, FailsOnTheWrongKind) {
    EXPECT_FATAL_FAILURE(GoesWrong(), "went wrong");
    EXPECT_NONFATAL_FAILURE(GivesUp(), "gave up");
}
TEST(ExpectedFailures, FailsOnTheWrongText) {
    EXPECT_FATAL_FAILURE(GivesUp(), "something else");
}
// An expectation wants exactly one failure, so two fail it even though each has the right kind and
// text.
TEST(ExpectedFailures, FailsOnTwoFailures) {
    EXPECT_NONFATAL_FAILURE(
        {
            GoesWrong();
            GoesWrong();
        },
        "went wrong");
}
TEST(ExpectedFailures, FailsOnAnotherThreadsFailure) {
    // The failure comes from another thread, which this form does not listen to, so it counts for
    // the test, and the expectation fails as well for having seen none.
    EXPECT_NONFATAL_FAILURE(std::thread(&GoesWrong).join(), "went wrong");
}

// --- Output a test takes for itself ---

// The comparison checks that no test's output shows what a capture took.
#define TAKEN "(taken by a capture)"

TEST(Captured, StandardOutputOfEveryKind) {
    testing::internal::CaptureStdout();
    std::printf("printf " TAKEN "\n");
    std::cout << "stream " TAKEN "\n";
    // write goes past the stdio buffer, so the text printed so far has to be flushed first or it
    // would land after the descriptor's line. std::cout shares that buffer while it is
    // synchronised with stdio, as it is by default.
    std::fflush(stdout);
    // The length is written out by hand: 11 characters of "descriptor ", 20 of TAKEN and the
    // newline make 32. A change to TAKEN has to change it here and in the next test.
    const ssize_t written = ::write(STDOUT_FILENO, "descriptor " TAKEN "\n", 32);
    std::puts("puts " TAKEN);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, 32);
    EXPECT_EQ(out, "printf " TAKEN "\nstream " TAKEN "\ndescriptor " TAKEN "\nputs " TAKEN "\n");
}
TEST(Captured, StandardErrorOfEveryKind) {
    testing::internal::CaptureStderr();
    std::fprintf(stderr, "fprintf " TAKEN "\n");
    std::cerr << "stream " TAKEN "\n";
    // No flush is needed here, as stderr is not fully buffered and the text before it ends in a
    // newline.
    const ssize_t written = ::write(STDERR_FILENO, "descriptor " TAKEN "\n", 32);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, 32);
    EXPECT_EQ(error, "fprintf " TAKEN "\nstream " TAKEN "\ndescriptor " TAKEN "\n");
}
// Has both captures open at once and closes them in the reverse order; each must hold only its own
// stream. The lines before and after them are not captured and stay visible.
TEST(Captured, FailsToShowTheOutputItDidNotTake) {
    std::cout << "shown\n";
    testing::internal::CaptureStdout();
    std::cout << TAKEN "\n";
    testing::internal::CaptureStderr();
    std::cerr << TAKEN "\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), TAKEN "\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), TAKEN "\n");
    std::cout << "shown too\n";
    ADD_FAILURE() << "so that the report shows what the test wrote";
}

#undef TAKEN

// --- Skips ---

TEST(Skipping, SkipsWithAMessage) {
    // The skip returns from the test body, so the failure below is not recorded.
    GTEST_SKIP() << "not today";
    ADD_FAILURE() << "not reached";
}
// A failure outweighs a skip: the test ends as failed although it asked to be skipped afterwards.
TEST(Skipping, FailsWhenItFailedBeforeSkipping) {
    ADD_FAILURE() << "first";
    GTEST_SKIP() << "then skipped";
}
// The tests before this one asked for skips and this one has not, so a skip must not carry over.
TEST(Skipping, SeesItsOwnSkip) {
    EXPECT_FALSE(IsSkipped());
}

class SkipsInSetUp : public testing::Test {
protected:
    // A skip asked for in SetUp keeps the body from running.
    void SetUp() override { GTEST_SKIP() << "the set-up says so"; }
    void TearDown() override { torn_down = true; }
    bool torn_down = false;
};
TEST_F(SkipsInSetUp, SkipsTheBody) {
    ADD_FAILURE() << "the body ran";
}

class SkipsWholeSuite : public testing::Test {
protected:
    // The hook runs once, before the suite's first test, and its skip holds for both tests.
    static void SetUpTestSuite() { GTEST_SKIP() << "the whole suite"; }
};
TEST_F(SkipsWholeSuite, SkipsFirst) {
    ADD_FAILURE() << "ran";
}
TEST_F(SkipsWholeSuite, SkipsSecond) {
    ADD_FAILURE() << "ran";
}

// A failure in a suite's set-up skips its tests; one in its tear-down
// fails the run, not a test.
class FailsInSuiteSetUp : public testing::Test {
protected:
    static void SetUpTestSuite() { ADD_FAILURE() << "the suite's set-up failed"; }
};
TEST_F(FailsInSuiteSetUp, SkipsFirst) {
    ADD_FAILURE() << "ran";
}
TEST_F(FailsInSuiteSetUp, SkipsSecond) {
    ADD_FAILURE() << "ran";
}

class FailsFatallyInSuiteSetUp : public testing::Test {
protected:
    // The fatal counterpart of the suite above: FAIL also returns from the hook, and the outcome
    // for the test is the same skip.
    static void SetUpTestSuite() { FAIL() << "the suite's set-up gave up"; }
};
TEST_F(FailsFatallyInSuiteSetUp, Skips) {
    ADD_FAILURE() << "ran";
}

class FailsInSuiteTearDown : public testing::Test {
protected:
    static void TearDownTestSuite() { ADD_FAILURE() << "the suite's tear-down failed"; }
};
TEST_F(FailsInSuiteTearDown, PassesItself) {
    SUCCEED();
}

// The prefix on a suite's name disables the tests in it; on a test's name, as below, it disables
// that test alone.
TEST(DISABLED_Suite, IsIgnored) {
    ADD_FAILURE() << "a disabled test ran";
}
TEST(Disabling, DISABLED_IsIgnoredToo) {
    ADD_FAILURE() << "a disabled test ran";
}

// --- Fixtures: the order of the hooks ---

class Ordered : public testing::Test {
protected:
    // Runs once for the suite, whereas the constructor and SetUp run for each test. Hence
    // suite_set_ups is 1 in both tests, whichever runs first.
    static void SetUpTestSuite() {
        ++suite_set_ups;
        shared = std::make_unique<std::string>("shared");
    }
    // Frees the shared string once the last test of the suite has run, so tests may use it but
    // must not reset it.
    static void TearDownTestSuite() { shared.reset(); }
    Ordered() { log.emplace_back("constructed"); }
    void SetUp() override { log.emplace_back("set up"); }
    void TearDown() override { EXPECT_EQ(log.front(), "constructed"); }

    // Each test gets a new fixture object and so an empty log, which is why the first test finds
    // exactly two entries.
    std::vector<std::string> log;
    static int suite_set_ups;
    static std::unique_ptr<std::string> shared;
};
int Ordered::suite_set_ups = 0;
std::unique_ptr<std::string> Ordered::shared;

TEST_F(Ordered, RunsTheHooksInOrder) {
    EXPECT_EQ(log, (std::vector<std::string>{"constructed", "set up"}));
    log.emplace_back("body");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(*shared, "shared");
    EXPECT_EQ(suite_set_ups, 1);
}
TEST_F(Ordered, SharesTheSuiteSetUp) {
    EXPECT_EQ(suite_set_ups, 1);
    EXPECT_STREQ(testing::UnitTest::GetInstance()->current_test_info()->name(),
                 "SharesTheSuiteSetUp");
    EXPECT_STREQ(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                 "Ordered");
}

class OldSpelling : public testing::Test {
protected:
    // The older name of SetUpTestSuite, which has to be called just the same; ready stays false if
    // it is not.
    static void SetUpTestCase() { ready = true; }
    static bool ready;
};
bool OldSpelling::ready = false;
TEST_F(OldSpelling, RunsTheTestCaseHook) {
    EXPECT_TRUE(ready);
}

class FatalSetUp : public testing::Test {
protected:
    // A fatal failure in SetUp stops the test before its body, so "the body ran" must not show up
    // in the report.
    void SetUp() override { ASSERT_TRUE(false) << "no set-up today"; }
};
TEST_F(FatalSetUp, FailsWithoutRunningTheBody) {
    ADD_FAILURE() << "the body ran";
}

// --- Value-parameterised tests ---

class Numbers : public testing::TestWithParam<int> {};
TEST_P(Numbers, AreBelowTen) {
    EXPECT_LT(GetParam(), 10);
}
// Of the eleven values the instantiations below supply, only the 3 in Listed is odd, so one
// instance fails: Listed/Numbers.FailsWhenOdd/1.
TEST_P(Numbers, FailsWhenOdd) {
    EXPECT_TRUE(IsEven(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Listed, Numbers, testing::Values(2, 3, 4));
// The end is left out: start 0, end 6 and step 2 give 0, 2 and 4.
INSTANTIATE_TEST_SUITE_P(Ranged, Numbers, testing::Range(0, 6, 2));
INSTANTIATE_TEST_SUITE_P(FromAVector, Numbers, testing::ValuesIn(std::vector<int>{8, 6}));
const int kArray[] = {4};
INSTANTIATE_TEST_SUITE_P(FromAnArray, Numbers, testing::ValuesIn(kArray));
// With an empty prefix the names have no leading part and no slash, as in Numbers.AreBelowTen/0.
INSTANTIATE_TEST_SUITE_P(, Numbers, testing::Values(0));
INSTANTIATE_TEST_CASE_P(OldSpelling, Numbers, testing::Values(6));

class Words : public testing::TestWithParam<std::string> {};
TEST_P(Words, AreShort) {
    EXPECT_LE(GetParam().size(), 5u);
}
INSTANTIATE_TEST_SUITE_P(Named, Words, testing::Values("alpha", "beta"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Gives Named/Words.AreShort/alpha_0 and Named/Words.AreShort/beta_1.
                             // Such a name must be unique in its instantiation and hold only
                             // letters, digits and underscores.
                             return info.param + "_" + std::to_string(info.index);
                         });

class Printed : public testing::TestWithParam<int> {};
TEST_P(Printed, HaveTheirValueAsName) {
    EXPECT_GE(GetParam(), 0);
}
// The printed value takes the place of the index, so the names end in /10 and /20 rather than /0
// and /1.
INSTANTIATE_TEST_SUITE_P(ByValue, Printed, testing::Values(10, 20),
                         testing::PrintToStringParamName());

class Combined : public testing::TestWithParam<std::tuple<bool, int, char>> {};
TEST_P(Combined, CoverEveryCombination) {
    const bool flag = std::get<0>(GetParam());
    const int number = std::get<1>(GetParam());
    const char letter = std::get<2>(GetParam());
    EXPECT_TRUE(number == 1 || number == 2);
    EXPECT_TRUE(letter == 'a');
    EXPECT_TRUE(flag || !flag);
}
// Two flags, two numbers and one letter make 2 * 2 * 1 = 4 instances.
INSTANTIATE_TEST_SUITE_P(All, Combined,
                         testing::Combine(testing::Bool(), testing::Values(1, 2),
                                          testing::Values('a')));

// A parameter without operator<<: shown as its bytes.
struct Dimensions {
    int width;
    int height;
};
class Boxes : public testing::TestWithParam<Dimensions> {};
TEST_P(Boxes, HaveAnArea) {
    EXPECT_GT(GetParam().width * GetParam().height, 0);
}
INSTANTIATE_TEST_SUITE_P(Some, Boxes, testing::Values(Dimensions{1, 2}, Dimensions{3, 4}));

// Has tests but no values. GoogleTest by default reports such a suite as a failure of its own, so
// that forgotten instantiations are noticed.
class NeverInstantiated : public testing::TestWithParam<int> {};
TEST_P(NeverInstantiated, DoesNotRun) {}

// The reverse case, values without a single TEST_P to use them.
class OnlyInstantiated : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Lonely, OnlyInstantiated, testing::Values(1));

class InstantiatedEmpty : public testing::TestWithParam<int> {};
TEST_P(InstantiatedEmpty, HasNoValues) {}
// The suite is instantiated, but with no values, so no test comes of it.
INSTANTIATE_TEST_SUITE_P(Nothing, InstantiatedEmpty, testing::ValuesIn(std::vector<int>{}));

class AllowedUninstantiated : public testing::TestWithParam<int> {};
TEST_P(AllowedUninstantiated, DoesNotRunEither) {}
// Exempts this one suite from the check for missing instantiations.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllowedUninstantiated);

// --- Type-parameterised tests ---

template <class T>
class Sized : public testing::Test {
protected:
    T zero{};
};
using SizedTypes = testing::Types<char, int, long long>;
TYPED_TEST_SUITE(Sized, SizedTypes);
TYPED_TEST(Sized, StartAtZero) {
    // The base class depends on the type parameter, so its member is found only through this->.
    EXPECT_EQ(this->zero, TypeParam{});
}
TYPED_TEST(Sized, FailsWhenWide) {
    // The sizes are 1 for char and commonly 4 for int and 8 for long long, so only the instance
    // for the last type fails.
    EXPECT_LE(sizeof(TypeParam), 4u);
}

struct TypeNames {
    // Called with each type and its position in the list. For SizedTypes it gives "narrow0",
    // "wide1" and "wide2", which replace the bare index in the suite's name.
    template <class T>
    static std::string GetName(int index) {
        return sizeof(T) == 1 ? "narrow" + std::to_string(index) : "wide" + std::to_string(index);
    }
};
template <class T>
class Named : public testing::Test {};
TYPED_TEST_CASE(Named, SizedTypes, TypeNames);
TYPED_TEST(Named, AreNamedByTheGenerator) {
    SUCCEED();
}

template <class T>
class Pattern : public testing::Test {
protected:
    std::vector<T> items;
};
TYPED_TEST_SUITE_P(Pattern);
TYPED_TEST_P(Pattern, StartsEmpty) {
    EXPECT_TRUE(this->items.empty());
}
TYPED_TEST_P(Pattern, Grows) {
    this->items.push_back(TypeParam{});
    EXPECT_EQ(this->items.size(), 1u);
}
// A pattern's tests must all be listed here, after their definitions and before any instantiation.
REGISTER_TYPED_TEST_SUITE_P(Pattern, StartsEmpty, Grows);
// Three types times two tests make six instances; the next line adds two for a single type given
// without a list. The prefixes keep the two sets apart.
INSTANTIATE_TYPED_TEST_SUITE_P(Numbers, Pattern, SizedTypes);
INSTANTIATE_TYPED_TEST_SUITE_P(Text, Pattern, std::string);

template <class T>
class NeverTyped : public testing::Test {};
TYPED_TEST_SUITE_P(NeverTyped);
TYPED_TEST_P(NeverTyped, DoesNotRun) {}
REGISTER_TYPED_TEST_SUITE_P(NeverTyped, DoesNotRun);

// --- Death tests ---

[[noreturn]] void OnTerminate() {
    std::fputs("terminated by the program's own handler\n", stderr);
    std::abort();
}

// Each statement runs in a child process, so aborting, exiting or being killed there does not end
// the test.
TEST(Death, OfEveryKind) {
    EXPECT_DEATH(
        {
            std::fputs("dying now\n", stderr);
            std::abort();
        },
        "dying now");
    // An empty pattern matches any output, so only the way of dying is checked.
    EXPECT_DEATH_IF_SUPPORTED(std::abort(), "");
    EXPECT_EXIT(std::exit(3), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(std::raise(SIGKILL), testing::KilledBySignal(SIGKILL), "");
    // The handler is installed in the child alone, so the test program keeps its own. The pattern
    // finds a part of what OnTerminate prints.
    ASSERT_DEATH(
        {
            std::set_terminate(&OnTerminate);
            std::terminate();
        },
        "own handler");
}
// IsEven returns normally, so the child does not die, and that is the failure, whatever the
// pattern.
TEST(Death, FailsWhenTheStatementLives) {
    EXPECT_DEATH(IsEven(2), "");
}

[[noreturn]] void DiesSaying(const char* text) {
    std::fputs(text, stderr);
    std::abort();
}

// The patterns are POSIX extended regular expressions, searched in the
// whole of the child's standard error.
TEST(Death, MatchesPatternsAsPosixExtended) {
    struct Case {
        const char* error;
        const char* pattern;
    };
    // The cases pin down the dialect: a dot also matches a newline, ^ and $ stand for the ends of
    // the whole text, and \d is just the letter d, so "code \d+" matches "code ddd". Digits need
    // [[:digit:]], while \b, \w and \s work as in other dialects.
    const Case cases[] = {
        {"x\n", ".*"},
        {"x\n", ""},
        {"start middle end", "^start.*end$"},
        {"first\nsecond\n", "first.second"},
        {"first\nsecond\n", "^first\nsecond\n$"},
        {"code ddd", "code \\d+"},
        {"code 42", "code [[:digit:]]+"},
        {"beta", "alpha|beta"},
        {"a word_1 here", "\\bword\\w+\\s"},
        {"aaa", "^a{3}$"},
        {"f(x) = [y]", "f\\(x\\) = \\[y]"},
        {"abab", "^(ab)+$"},
        {"say \"hi\"", "\"hi\""},
    };
    for (const Case& c : cases) {
        // Each case dies in a child of its own, and the streamed pattern tells which of them
        // failed.
        EXPECT_DEATH(DiesSaying(c.error), c.pattern) << c.pattern;
    }
}
// "second" begins a line but not the text, so ^ does not match there.
TEST(Death, FailsOnAStartOfLineThatIsNotTheStart) {
    EXPECT_DEATH(DiesSaying("first\nsecond\n"), "^second");
}
TEST(Death, FailsOnAnEndOfLineThatIsNotTheEnd) {
    EXPECT_DEATH(DiesSaying("first\nsecond\n"), "first$");
}
// The pattern asks for one or more letters d after "code ", and the text has 42.
TEST(Death, FailsOnBackslashDAsADigit) {
    EXPECT_DEATH(DiesSaying("code 42"), "code \\d+");
}
TEST(Death, FailsOnAPatternThatDoesNotMatch) {
    ASSERT_DEATH(DiesSaying("something"), "else");
}

// --- Environments, properties, folders ---

class Environment : public testing::Environment {
public:
    void SetUp() override { set_up = true; }
    // Static, so a test can read it without a pointer to the registered object.
    static bool set_up;
};
bool Environment::set_up = false;
// NOLINTNEXTLINE(cert-err58-cpp): as GoogleTest programs register one.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new Environment);

// The environment is registered while globals are initialised, before main runs, and its SetUp
// comes before the first test. The framework owns the object and deletes it.
TEST(Run, HasItsEnvironmentSetUp) {
    EXPECT_NE(kEnvironment, nullptr);
    EXPECT_TRUE(Environment::set_up);
}
TEST(Run, RecordsProperties) {
    RecordProperty("key", "value");
    RecordProperty("count", 3);
}
TEST(Run, RecordsAPropertyAgainWithItsLaterValue) {
    RecordProperty("key", "first");
    // These characters have to be escaped in an XML report, so the value tests that too.
    RecordProperty("other", "<&\"'>");
    // A repeated key replaces the earlier value instead of adding a second entry, so the test ends
    // with two properties: key as "second", and other.
    RecordProperty("key", "second");
}
// Both keys are attributes the report already gives a test, so each call adds a failure.
TEST(Run, FailsOnAReservedPropertyKey) {
    RecordProperty("name", "taken");
    RecordProperty("file", "taken");
}
TEST(Run, FailsAndKeepsItsProperties) {
    RecordProperty("kept", "yes");
    ADD_FAILURE() << "one";
    ADD_FAILURE() << "two";
}
TEST(Run, SkipsAndKeepsItsProperties) {
    RecordProperty("kept", "yes");
    GTEST_SKIP() << "with a property";
}
TEST(Run, HasATemporaryFolder) {
    const std::string folder = testing::TempDir();
    // Has to be fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
}
TEST(Run, PrintsValues) {
    EXPECT_EQ(testing::PrintToString(std::vector<int>{1, 2}), "{ 1, 2 }");
    EXPECT_EQ(testing::PrintToString(std::string("a")), "\"a\"");
    // The type has no printer, so its bytes are shown: width 1 as 01-00 00-00, lowest byte first,
    // then height 0. This supposes 4-byte ints on a little-endian machine.
    EXPECT_EQ(testing::PrintToString(Dimensions{1, 0}), "8-byte object <01-00 00-00 00-00 00-00>");
}

}  // namespace
