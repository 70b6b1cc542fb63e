// What a suite may use having included <gtest/gtest.h> and nothing else, and
// what its `#if` lines read of the platform; built against the front end and
// against GoogleTest and compared. A name the header does not bring fails the
// build; a macro with another value, or one defined where GoogleTest leaves
// it undefined, changes which cases exist, and the listings differ.
//
// Include nothing else here: that is what is being checked.
#include <gtest/gtest.h>

namespace {

// As real suites do: the test sets its own terminate handler, which reports
// on standard error through the stream the header brought, and the death
// statement ends through it.
TEST(HeaderClosure, DiesThroughItsOwnTerminateHandler) {
    std::set_terminate([] {
        std::cerr << "Expected Death. from the handler";
        std::abort();
    });
    EXPECT_DEATH(std::terminate(), "Expected Death");
}

TEST(HeaderClosure, WritesToTheStandardStreams) {
    std::cout << "to standard output\n";
    std::cerr << "to standard error\n";
}

// What suites reach for without an include of their own: containers, a
// function object, a lock, an atomic, formatting, and the POSIX calls.
TEST(HeaderClosure, UsesWhatTheHeaderBrings) {
    std::map<int, std::set<int>> groups{{1, {2, 3}}};
    std::unordered_map<int, int> counts{{1, 1}};
    std::array<int, 2> pair{{4, 5}};
    std::function<int(int)> twice = [](int value) { return value * 2; };
    std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    std::atomic<int> ticks{0};
    ++ticks;
    std::ostringstream text;
    text << std::setw(3) << std::setfill('0') << 7;
    EXPECT_EQ(text.str(), "007");
    EXPECT_EQ(twice(static_cast<int>(groups[1].size()) + counts[1] + pair[0]), 14);
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_GT(getpid(), 0);
    struct stat info{};
    EXPECT_EQ(stat(".", &info), 0);
    EXPECT_GT(std::time(nullptr), 0);
}

// Tuples, empty ones too, print as GoogleTest prints them; a suite built with
// every warning compiles the printer for both.
TEST(HeaderClosure, PrintsTuples) {
    EXPECT_EQ(testing::PrintToString(std::make_tuple(1, 2.5)), "(1, 2.5)");
    EXPECT_EQ(testing::PrintToString(std::tuple<>()), "()");
}

// Each case below exists only when its macro reads as GoogleTest 1.12 gives
// it on Linux.
#if defined(GTEST_OS_LINUX) && GTEST_OS_LINUX == 1
TEST(PlatformMacros, OsLinux) {}
#endif
#if defined(GTEST_HAS_RTTI) && GTEST_HAS_RTTI == 1
TEST(PlatformMacros, HasRtti) {}
#endif
#if defined(GTEST_HAS_STD_WSTRING) && GTEST_HAS_STD_WSTRING == 1
TEST(PlatformMacros, HasStdWstring) {
    EXPECT_STREQ(L"wide", L"wide");
    EXPECT_EQ(testing::PrintToString(std::wstring(L"wide")), "L\"wide\"");
}
#endif
#if defined(GTEST_HAS_POSIX_RE) && GTEST_HAS_POSIX_RE == 1
TEST(PlatformMacros, HasPosixRe) {}
#endif
#if defined(GTEST_USES_POSIX_RE) && GTEST_USES_POSIX_RE == 1
// POSIX extended syntax: a bracket class matches, as GoogleTest's does.
TEST(PlatformMacros, UsesPosixRe) {
    EXPECT_DEATH(
        {
            std::cerr << "code 42";
            std::abort();
        },
        "code [0-9]+");
}
#endif
#if defined(GTEST_HAS_STREAM_REDIRECTION) && GTEST_HAS_STREAM_REDIRECTION == 1
TEST(PlatformMacros, HasStreamRedirection) {
    testing::internal::CaptureStdout();
    std::cout << "captured";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "captured");
}
#endif
#if defined(GTEST_HAS_PTHREAD) && GTEST_HAS_PTHREAD == 1
TEST(PlatformMacros, HasPthread) {}
#endif
#if defined(GTEST_HAS_DEATH_TEST) && GTEST_HAS_DEATH_TEST == 1
TEST(PlatformMacros, HasDeathTest) {}
#endif
#if defined(GTEST_HAS_EXCEPTIONS) && GTEST_HAS_EXCEPTIONS == 1
TEST(PlatformMacros, HasExceptions) {}
#endif
#if defined(GTEST_HAS_TYPED_TEST) && GTEST_HAS_TYPED_TEST == 1 && \
    defined(GTEST_HAS_TYPED_TEST_P) && GTEST_HAS_TYPED_TEST_P == 1
TEST(PlatformMacros, HasTypedTests) {}
#endif
#if defined(GTEST_IS_THREADSAFE) && GTEST_IS_THREADSAFE == 1
TEST(PlatformMacros, IsThreadsafe) {}
#endif
#if defined(GTEST_HAS_CLONE) && GTEST_HAS_CLONE == 1
TEST(PlatformMacros, HasClone) {}
#endif
#if defined(GTEST_HAS_SEH) && GTEST_HAS_SEH == 0
TEST(PlatformMacros, HasNoStructuredExceptions) {}
#endif
#if defined(GTEST_DEFAULT_DEATH_TEST_STYLE)
TEST(PlatformMacros, NamesTheDefaultDeathTestStyle) {
    EXPECT_STREQ(GTEST_DEFAULT_DEATH_TEST_STYLE, "fast");
}
#endif
// Names GoogleTest 1.12 no longer defines: a suite guarding tests with them
// runs without those tests.
#if defined(GTEST_HAS_PARAM_TEST) || defined(GTEST_HAS_STD_STRING) || defined(GTEST_LANG_CXX11) || \
    defined(GTEST_HAS_FILE_SYSTEM) || defined(GTEST_HAS_TR1_TUPLE)
TEST(PlatformMacros, DefinesANameGoogleTestDoesNot) {}
#endif

}  // namespace
