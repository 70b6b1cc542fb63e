/*
 * Checks how next_job_size cuts a start-ordered list of tests into jobs, and how many threads
 * suite_job_threads gives a suite. A helper builds a plan from bare test names, then takes jobs
 * off the front of the pending queue until it is empty, as the supervisor does. No test body runs
 * and no process starts, so the expected sizes follow from names and settings alone.
 */
#include "supervise/suite_groups.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace harness::detail {
namespace {

TestOutcome nothing() {
    return {};
}

// The jobs `names` (in start order) are cut into, as sizes.
std::vector<std::size_t> jobs(const std::vector<std::string>& names, const RunSettings& settings) {
    // Sized once and never grown afterwards: the plan keeps pointers to these elements, which a
    // reallocation would leave dangling.
    std::vector<TestDescriptor> descriptors(names.size());
    std::vector<PlannedTest> plan;
    for (std::size_t i = 0; i < names.size(); ++i) {
        descriptors[i].name = names[i];
        descriptors[i].function = &nothing;
    }
    plan.reserve(descriptors.size());
    for (const TestDescriptor& d : descriptors) {
        plan.push_back({&d, false});
    }
    std::deque<std::size_t> pending;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        pending.push_back(i);
    }
    std::vector<std::size_t> sizes;
    while (!pending.empty()) {
        const std::size_t size = next_job_size(pending, plan, settings);
        // An empty job would leave the queue as it was and this loop would never end.
        if (size == 0) {
            ADD_FAILURE() << "a job of no tests";
            break;
        }
        sizes.push_back(size);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return sizes;
}

// Tests of one suite stay next to each other, because a job's suite length counts only consecutive
// tests.
std::vector<std::string> suites(std::size_t count, std::size_t tests) {
    std::vector<std::string> names;
    for (std::size_t s = 0; s < count; ++s) {
        for (std::size_t t = 0; t < tests; ++t) {
            names.push_back("S" + std::to_string(s) + ".t" + std::to_string(t));
        }
    }
    return names;
}

TEST(SuiteGroups, CutsWholeSuitesIntoJobs) {
    struct Case {
        const char* title;
        std::vector<std::string> names;
        RunSettings settings;
        std::vector<std::size_t> sizes;
    };
    RunSettings one_executor;
    RunSettings isolated;
    isolated.isolate = true;
    // Set together with isolate to show that isolation is decided first.
    isolated.group_by_suite = true;
    RunSettings four;
    four.threads = 4;
    four.group_by_suite = true;
    // The tail: 14 left give 14 / 4 = 3, rounded up to 4; the last 2 give 0, raised to 1, so a
    // whole suite of 2.
    const std::vector<std::size_t> packed = {16, 12, 10, 6, 6, 4, 2, 2, 2, 2, 2};
    RunSettings four_marked = four;
    four_marked.parallel_suites = {"S1"};
    const Case cases[] = {
        {"without grouping, one job", suites(3, 2), one_executor, {6}},
        {"isolated, a test each", suites(2, 2), isolated, {1, 1, 1, 1}},
        {"few tests: a suite each", suites(3, 2), four, {2, 2, 2}},
        // 64 tests in suites of 2 over 4 threads: a share of 64 / 4 = 16
        // tests, then of 48 / 4 = 12, 36 / 4 = 9 (rounded up to whole
        // suites: 10), and so on down to one suite a job.
        {"many small suites: packed", suites(32, 2), four, packed},
        {"a suite is never split", {"A.1", "A.2", "A.3", "A.4", "A.5", "B.1"}, four, {5, 1}},
        {"a suite marked safe runs alone", suites(3, 2), four_marked, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobs(c.names, c.settings), c.sizes) << c.title;
    }
}

TEST(SuiteGroups, ASuiteMarkedSafeGetsTheThreadsAndNoCompany) {
    RunSettings settings;
    settings.threads = 3;
    settings.group_by_suite = true;
    settings.parallel_suites = {"Safe"};
    std::vector<std::string> names = suites(20, 1);
    // With 22 tests on 3 threads the share is 7, so only the mark can end the first job after one
    // test.
    names.insert(names.begin() + 1, {"Safe.a", "Safe.b"});
    const std::vector<std::size_t> got = jobs(names, settings);
    // The first job stops before the safe suite, which is a job of its own.
    ASSERT_GE(got.size(), 2U);
    EXPECT_EQ(got[0], 1U);
    EXPECT_EQ(got[1], 2U);
    TestDescriptor safe;
    safe.name = "Safe.a";
    TestDescriptor plain;
    plain.name = "S0.t0";
    EXPECT_EQ(suite_job_threads({&safe, false}, settings), 3U);
    EXPECT_EQ(suite_job_threads({&plain, false}, settings), 1U);
}

}  // namespace
}  // namespace harness::detail
