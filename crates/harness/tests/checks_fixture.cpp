// A test-only program for the harness's own tests of registered tests, the
// checks, the context scopes and the run-time skip: tests registered with
// HARNESS_TEST, run beside a small static table by test_main, which returns
// the status to this main. With HARNESS_FIXTURE_TEARDOWN set, main prints
// the status it got after test_main returned; HARNESS_FIXTURE_TABLE=twin
// hands test_main a table that repeats a registered test's name; with
// HARNESS_FIXTURE_PROCESS_STATE set, main prints which process-wide state
// test_main left changed (signal actions, the orphans' reaper), or that it
// left none.

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <harness/harness.hpp>

namespace {

HARNESS_TEST(comparison_shows_both_sides) {
    const std::size_t count = 5;
    const int limit = 3;
    HARNESS_CHECK_LT(count, limit);
}

HARNESS_TEST(non_fatal_failures_are_all_reported) {
    HARNESS_EXPECT_EQ(1 + 1, 3);
    HARNESS_EXPECT(2 > 5);
    std::cout << "still running\n";
    HARNESS_EXPECT_NE(std::string("same"), std::string("same"));
}

HARNESS_TEST(context_names_the_row) {
    for (const int row : {1, 2, 3}) {
        HARNESS_CONTEXT("row ", row, " of ", 3);
        HARNESS_CHECK_NE(row, 2);
    }
}

HARNESS_TEST(throws_checks) {
    HARNESS_EXPECT_THROWS_AS(std::vector<int>().at(1), std::out_of_range);
    HARNESS_EXPECT_THROWS(static_cast<void>(0));
    HARNESS_EXPECT_THROWS_AS(throw std::runtime_error("boom"), std::out_of_range);
    HARNESS_CHECK_NOTHROW(throw 7);
}

HARNESS_TEST(swallowed_failure_still_fails) {
    try {
        HARNESS_CHECK(1 == 2);
    } catch (...) {
        std::cout << "swallowed the failed check\n";
    }
}

HARNESS_TEST(skips_at_run_time) {
    std::cout << "looking for the store\n";
    harness::skip("no store on this machine");
}

HARNESS_TEST(failure_before_skip_fails) {
    HARNESS_EXPECT(false);
    harness::skip("too late");
}

struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};

struct Named {
    std::string name;
    bool operator==(const Named&) const = default;
};

HARNESS_TEST(values_without_a_text_form) {
    HARNESS_EXPECT_EQ((Point{1, 2}), (Point{1, 3}));
    HARNESS_EXPECT_EQ(Named{"a"}, Named{"b"});
    HARNESS_EXPECT_EQ(std::vector<int>({1, 2}), std::vector<int>({1, 2, 3}));
}

HARNESS_TEST(passes_registered) {}

HARNESS_TEST(integration_kind, .suite = "store", .kind = harness::TestKind::Integration) {}

HARNESS_TEST(ignored_registered, .ignored = true, .ignore_message = "not ready") {
    harness::fail("an ignored test does not run");
}

harness::TestOutcome table_test() {
    return {};
}

constexpr harness::TestDescriptor kTableTest{
    .name = "table::passes",
    .source_file = "crates/harness/tests/checks_fixture.cpp",
    .start_line = 1,
    .function = &table_test,
};
constexpr const harness::TestDescriptor* kTable[] = {&kTableTest};

// A table whose test has the name of a registered one.
constexpr harness::TestDescriptor kTwinTest{
    .name = "passes_registered",
    .source_file = "crates/harness/tests/checks_fixture.cpp",
    .start_line = 2,
    .function = &table_test,
};
constexpr const harness::TestDescriptor* kTwin[] = {&kTableTest, &kTwinTest};

// What a run may change of the process, as one comparable record.
struct ProcessState {
    void (*pipe)(int);
    void (*interrupt)(int);
    void (*terminate)(int);
    int reaper;
};

void (*handler_of(int signal))(int) {
    struct sigaction action{};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

ProcessState process_state() {
    ProcessState state{.pipe = handler_of(SIGPIPE),
                       .interrupt = handler_of(SIGINT),
                       .terminate = handler_of(SIGTERM),
                       .reaper = 0};
    ::prctl(PR_GET_CHILD_SUBREAPER, &state.reaper);
    return state;
}

void print_changes(const ProcessState& before, const ProcessState& after) {
    bool any = false;
    const auto changed = [&](bool differs, const char* what) {
        if (differs) {
            std::cout << "test_main left " << what << " changed\n";
            any = true;
        }
    };
    changed(before.pipe != after.pipe, "SIGPIPE");
    changed(before.interrupt != after.interrupt, "SIGINT");
    changed(before.terminate != after.terminate, "SIGTERM");
    changed(before.reaper != after.reaper, "the orphans' reaper");
    if (!any) {
        std::cout << "test_main left the process as it was\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const ProcessState before = process_state();
    const char* table = std::getenv("HARNESS_FIXTURE_TABLE");
    const bool twin = table != nullptr && std::string_view(table) == "twin";
    const int status = harness::test_main(
        argc, argv, twin ? std::span<const harness::TestDescriptor* const>(kTwin) : kTable);
    if (std::getenv("HARNESS_FIXTURE_PROCESS_STATE") != nullptr) {
        print_changes(before, process_state());
    }
    if (std::getenv("HARNESS_FIXTURE_TEARDOWN") != nullptr) {
        std::cout << "teardown after status " << status << '\n';
    }
    return status;
}
