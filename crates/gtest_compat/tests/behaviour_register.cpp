// Tests a program registers from its own main over values it computes, each
// made by a lambda that captures its value: into new suites and into suites
// written with TEST_F, before and after InitGoogleTest, with a failure and a
// skip among them. Built with REGISTER_THREAD_IN_MAIN, main starts a thread
// of its own before the tests run, so that each executor is the program
// started again and registers the same tests again.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// How many times each registered test was made in this process.
std::map<std::string, int>& made_counts() {
    static std::map<std::string, int> counts;
    return counts;
}

// Every test of the suite sees the suite's set-up once, before it.
class Tally : public testing::Test {
public:
    static void SetUpTestSuite() { ++set_ups; }
    static void TearDownTestSuite() { ++tear_downs; }

    static int set_ups;
    static int tear_downs;
};

int Tally::set_ups = 0;
int Tally::tear_downs = 0;

TEST(Written, Before) {
    SUCCEED();
}

TEST_F(Tally, Written) {
    EXPECT_EQ(set_ups, 1);
    EXPECT_EQ(tear_downs, 0);
}

// A parameterised suite, which GoogleTest makes its tests of when the
// program calls InitGoogleTest: between the tests registered before and
// after it.
class Halves : public testing::TestWithParam<int> {};

TEST_P(Halves, Even) {
    EXPECT_EQ(GetParam() % 2, 0);
}

INSTANTIATE_TEST_SUITE_P(Some, Halves, testing::Values(2, 4));

TEST(Written, After) {
    SUCCEED();
}

// A square computed for a value, the expected one given beside it.
struct SquareCase {
    int value;
    int square;
    bool skip;
};

class Square : public testing::Test {
public:
    explicit Square(SquareCase c) : case_(c) {}

    void TestBody() override {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        EXPECT_EQ(made_counts()[name], 1) << "made once per run of " << name;
        if (case_.skip) {
            GTEST_SKIP() << "not computed for " << case_.value;
        }
        EXPECT_EQ(case_.value * case_.value, case_.square) << "for " << case_.value;
    }

private:
    SquareCase case_;
};

// Registered into Tally, the suite TEST_F wrote: its hooks run once for
// the suite as a whole.
class TallyMember : public Tally {
public:
    explicit TallyMember(int expected_set_ups) : expected_set_ups_(expected_set_ups) {}

    void TestBody() override {
        EXPECT_EQ(set_ups, expected_set_ups_);
        EXPECT_EQ(tear_downs, 0);
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->test_suite_name(), "Tally");
    }

private:
    int expected_set_ups_;
};

class Late : public testing::Test {
public:
    explicit Late(std::string word) : word_(std::move(word)) {}

    void TestBody() override { EXPECT_FALSE(word_.empty()); }

private:
    std::string word_;
};

void RegisterSquares() {
    // The third is wrong on purpose, the fourth skips.
    const std::vector<SquareCase> cases = {
        {1, 1, false}, {3, 9, false}, {4, 15, false}, {5, 25, true}};
    for (const SquareCase& c : cases) {
        const std::string name = "Of" + std::to_string(c.value);
        const std::string value = std::to_string(c.value);
        testing::TestInfo* info =
            testing::RegisterTest("Squares", name.c_str(), nullptr, value.c_str(), __FILE__,
                                  __LINE__, [c, name]() -> testing::Test* {
                                      ++made_counts()[name];
                                      return new Square(c);
                                  });
        // What it says about itself is what it was registered with, kept by
        // the front end.
        if (info == nullptr || std::string(info->name()) != name ||
            std::string(info->value_param()) != value || info->type_param() != nullptr) {
            std::abort();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef REGISTER_THREAD_IN_MAIN
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread waiting([&] {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done; });
    });
#endif
    RegisterSquares();
    testing::RegisterTest("Tally", "RegisteredBeforeInit", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> Tally* { return new TallyMember(1); });
    testing::RegisterTest("Written", "Registered", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new Late("joins Written"); });
    testing::InitGoogleTest(&argc, argv);
    // After InitGoogleTest: behind the parameterised suite, or in a suite
    // that has tests already.
    for (const char* word : {"alpha", "beta"}) {
        testing::RegisterTest("Late", word, "std::string", nullptr, __FILE__, __LINE__,
                              [word]() -> testing::Test* { return new Late(word); });
    }
    testing::RegisterTest("Late", "Empty", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new Late(""); });
    // Registered for a type and a value both, failing so that the summary
    // names both; the suite's line of the listing shows the type.
    testing::RegisterTest("Mixed", "Both", "std::pair<int, int>", "(3, 4)", __FILE__, __LINE__,
                          []() -> testing::Test* { return new Late(""); });
    testing::RegisterTest("Mixed", "TypeOnly", "int", nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new Late(""); });
    testing::RegisterTest("Tally", "RegisteredAfterInit", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> Tally* { return new TallyMember(1); });
    const int status = RUN_ALL_TESTS();
#ifdef REGISTER_THREAD_IN_MAIN
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    cv.notify_one();
    waiting.join();
#endif
    return status;
}
