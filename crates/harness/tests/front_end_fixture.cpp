// A front-end program of harness tests named and ordered as GoogleTest
// names and orders the suites of tests/gtest_cli/reference_tests.cpp, with
// the same results: what the front end's command line, reports and
// discovery are compared on. With HARNESS_FRONT_END_TABLE=suites, suites
// that show where and when their tests run instead: each test prints its
// process, and the Meet tests wait for a partner test to arrive (files in
// HARNESS_MEETING_DIR), which only a partner running at the same time does.
// With HARNESS_FRONT_END_TABLE=claims, suites whose tests kill their process
// while later suites wait to be claimed.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <harness/front_end.hpp>
#include <harness/harness.hpp>

#include "program_start.hpp"

namespace {

harness::TestOutcome passes() {
    return {};
}

harness::TestOutcome fails_twice() {
    std::cout << "said something\n";
    harness::add_failure("first");
    harness::fail("second");
}

harness::TestOutcome skips() {
    harness::skip("not today");
}

harness::TestOutcome quotes() {
    harness::fail("a <b> & \"c\" ]]> d");
}

harness::TestOutcome fails() {
    harness::fail("Failed");
}

constexpr harness::TestDescriptor test(std::string_view name, harness::TestFunction function,
                                       std::string_view shown = {}, bool disabled = false) {
    harness::TestDescriptor d;
    d.name = name;
    d.function = function;
    d.display_name = shown;
    d.ignored = disabled;
    d.source_file = "front_end_fixture.cpp";
    d.start_line = 1;
    return d;
}

// In GoogleTest's order: plain and typed suites as defined, then the
// parameterised ones as instantiated.
constexpr harness::TestDescriptor kTests[] = {
    test("Arith.Adds", &passes),
    test("Arith.FailsTwice", &fails_twice),
    test("Arith.DISABLED_Later", &fails, {}, true),
    test("Arith.Skips", &skips),
    test("DISABLED_Whole.One", &passes, {}, true),
    test("Words.Quote", &quotes),
    test("Typed/0.Zero", &passes, "TypeParam = int"),
    test("Typed/1.Zero", &passes, "TypeParam = char"),
    test("TypedFail/0.One", &fails, "TypeParam = long"),
    test("Small/Squares.NonNegative/0", &passes, "GetParam() = 1"),
    test("Small/Squares.NonNegative/1", &passes, "GetParam() = -2"),
    test("Halves.Even/0", &passes, "GetParam() = 2"),
    test("Halves.Even/1", &fails, "GetParam() = 3"),
};

constexpr const harness::TestDescriptor* kTable[] = {
    &kTests[0], &kTests[1], &kTests[2], &kTests[3],  &kTests[4],  &kTests[5],  &kTests[6],
    &kTests[7], &kTests[8], &kTests[9], &kTests[10], &kTests[11], &kTests[12],
};

// A test of the suites table: says which process it runs in and which
// temporary folder it has, leaves a file there, and fails when another test
// of its process runs beside it.
std::atomic<int> g_running{0};

void show_process() {
    std::cout << "process " << ::getpid() << "\n";
    if (const char* folder = std::getenv("TEST_TMPDIR"); folder != nullptr && *folder != '\0') {
        std::cout << "folder " << folder << "\n";
        std::ofstream(std::filesystem::path(folder) / "left-behind").put('\n');
    }
}

harness::TestOutcome alone() {
    show_process();
    if (g_running.fetch_add(1) != 0) {
        harness::fail("another test of this process ran at the same time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    g_running.fetch_sub(1);
    return {};
}

// Arrives as `self` and waits up to five seconds for `partner` to arrive.
harness::TestOutcome meet(std::string_view self, std::string_view partner) {
    show_process();
    const char* folder = std::getenv("HARNESS_MEETING_DIR");
    if (folder == nullptr) {
        harness::fail("HARNESS_MEETING_DIR is not set");
    }
    const std::filesystem::path place(folder);
    std::ofstream(place / std::string(self)).put('\n');
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(place / std::string(partner))) {
        if (std::chrono::steady_clock::now() > until) {
            harness::fail(std::string(partner) + " did not run at the same time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

harness::TestOutcome meet_a() {
    return meet("a", "b");
}
harness::TestOutcome meet_b() {
    return meet("b", "a");
}
harness::TestOutcome meet_c() {
    return meet("c", "d");
}
harness::TestOutcome meet_d() {
    return meet("d", "c");
}

constexpr harness::TestDescriptor kSuiteTests[] = {
    test("Serial.First", &alone),      test("Serial.Second", &alone),
    test("Serial.Third", &alone),      test("Serial.Fourth", &alone),
    test("MeetA.Arrives", &meet_a),    test("MeetB.Arrives", &meet_b),
    test("Together.Arrives", &meet_c), test("Together.Waits", &meet_d),
};

constexpr const harness::TestDescriptor* kSuiteTable[] = {
    &kSuiteTests[0], &kSuiteTests[1], &kSuiteTests[2], &kSuiteTests[3],
    &kSuiteTests[4], &kSuiteTests[5], &kSuiteTests[6], &kSuiteTests[7],
};

// Tests of the claims table: where executors die while suites are left to
// claim. Each says which process it runs in.
harness::TestOutcome shows() {
    show_process();
    return {};
}

harness::TestOutcome killed() {
    show_process();
    std::cout.flush();
    ::raise(SIGKILL);
    return {};
}

// Leaves a thread that kills the process HARNESS_KILL_DELAY_US microseconds
// later, while it ends this test, claims its next suite or runs that one's
// first test.
harness::TestOutcome kills_soon() {
    show_process();
    const char* delay = std::getenv("HARNESS_KILL_DELAY_US");
    const long micros = delay != nullptr ? std::strtol(delay, nullptr, 10) : 0;
    std::thread([micros] {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        ::raise(SIGKILL);
    }).detach();
    return {};
}

// Writes over the list of suites the executors claim from, as a wild
// pointer might.
harness::TestOutcome scribbles() {
    show_process();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("harness-suites") == std::string::npos) {
            continue;
        }
        void* from = nullptr;
        void* to = nullptr;
        if (std::sscanf(line.c_str(), "%p-%p", &from, &to) == 2) {
            std::memset(
                from, 0xff,
                static_cast<std::size_t>(static_cast<char*>(to) - static_cast<char*>(from)));
        }
    }
    return {};
}

constexpr harness::TestDescriptor kClaimTests[] = {
    test("First.A", &shows),
    test("First.B", &shows),
    test("Crash.Before", &shows),
    test("Crash.Dies", &killed),
    test("Crash.After", &shows),
    test("Crash.Last", &shows),
    test("Scribble.Writes", &scribbles),
    test("Scribble.After", &shows),
    test("Later0.T", &shows),
    test("Later1.T", &shows),
    test("Later2.T", &shows),
    test("Later3.T", &shows),
    test("Fail.Fails", &fails),
    test("Fail.After", &shows),
    test("KillSoon.Arms", &kills_soon),
    test("Next.One", &shows),
    test("Next.Two", &shows),
};

constexpr const harness::TestDescriptor* kClaimTable[] = {
    &kClaimTests[0],  &kClaimTests[1],  &kClaimTests[2],  &kClaimTests[3],  &kClaimTests[4],
    &kClaimTests[5],  &kClaimTests[6],  &kClaimTests[7],  &kClaimTests[8],  &kClaimTests[9],
    &kClaimTests[10], &kClaimTests[11], &kClaimTests[12], &kClaimTests[13], &kClaimTests[14],
    &kClaimTests[15], &kClaimTests[16],
};

}  // namespace

int main(int argc, char** argv) {
    harness::testing::act_out_program_start("HARNESS_FRONT_END_THREAD_FIRST",
                                            "HARNESS_FRONT_END_DIES_AS_EXECUTOR");
    const char* table = std::getenv("HARNESS_FRONT_END_TABLE");
    if (table != nullptr && std::string_view(table) == "suites") {
        return harness::front_end_main(argc, argv, kSuiteTable);
    }
    if (table != nullptr && std::string_view(table) == "claims") {
        return harness::front_end_main(argc, argv, kClaimTable);
    }
    return harness::front_end_main(argc, argv, kTable);
}
