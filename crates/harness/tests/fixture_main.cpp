// A test-only table for the harness's own tests: one test of every kind the
// report must show. HARNESS_FIXTURE_TABLE picks the table:
//   (unset)  the kinds below;
//   many     HARNESS_FIXTURE_COUNT generated tests that print their own name
//            (and sleep HARNESS_FIXTURE_SLEEP_MS), every
//            HARNESS_FIXTURE_FAIL_EVERY-th one failing, or a choice that
//            HARNESS_FIXTURE_FAIL_SEED decides;
//   slow     a test that outlives the long-running notice, beside a quick one;
//   crash    a test that crashes the process and one that hangs, beside a
//            passing and a failing one: for the isolating build only;
//   formats  names and output that machine-readable reports must escape;
//   faults, duplicates, hollow: see fault_table.hpp.
// The failing checks stand first so their reported lines stay put.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <harness/harness.hpp>

#include "fault_table.hpp"
#include "generated_table.hpp"
#include "program_start.hpp"

namespace {

void fails_plain_check() {
    std::cout << "about to check\n";
    HARNESS_CHECK(1 + 1 == 3);
    std::cout << "not reached\n";
}

void fails_equality_check() {
    const std::optional<std::string> actual;
    harness::check_eq(actual, std::optional<std::string>("o1"));
}

void expected_to_fail() {
    HARNESS_CHECK(false);
}

void expected_to_fail_but_passes() {}

void fails_with_other_message() {
    harness::fail("something else");
}

harness::TestOutcome passes() {
    return {};
}

void prints_then_passes() {
    std::cout << "to stdout\n";
    std::cerr << "to stderr\n";
    std::clog << "to clog\n";
}

harness::TestOutcome returns_status_two() {
    return harness::run_body([] { return 2; });
}

void throws_exception() {
    throw std::runtime_error("boom");
}

void sleeps() {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

void crashes_with_null_pointer() {
    // Both volatile: the optimiser may neither assume the pointer is null nor
    // drop the write through it.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Hangs far longer than any test may run; records its process id first when
// asked to, so a test can check the process is gone once the runner is.
void hangs() {
    if (const char* path = std::getenv("HARNESS_FIXTURE_PID_FILE")) {
        std::ofstream(path) << ::getpid() << '\n';
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

void prints_markup_and_fails() {
    std::cout << "markup <&\"'> control \x01 bad byte \xff\n";
    harness::check_eq(std::string("<&\"'>\x01"), std::string("plain"));
}

template <void (*Body)()>
harness::TestOutcome adapt() {
    return harness::run_body(Body);
}

constexpr harness::TestDescriptor test(std::string_view name, harness::TestFunction function) {
    harness::TestDescriptor d;
    d.name = name;
    d.source_file = "crates/harness/tests/fixture_main.cpp";
    d.kind = harness::TestKind::Unit;
    d.function = function;
    return d;
}

constexpr harness::TestDescriptor expecting(harness::TestDescriptor d,
                                            harness::ExpectedFailure::Kind kind,
                                            std::string_view text = {}) {
    d.expected_failure = {kind, text};
    return d;
}

constexpr harness::TestDescriptor ignored(harness::TestDescriptor d,
                                          std::optional<std::string_view> message) {
    d.ignored = true;
    d.ignore_message = message;
    return d;
}

using Kind = harness::ExpectedFailure::Kind;

constexpr harness::TestDescriptor kPasses = test("passes", &passes);
constexpr harness::TestDescriptor kFailsPlain =
    test("fails_plain_check", &adapt<fails_plain_check>);
constexpr harness::TestDescriptor kFailsEquality =
    test("fails_equality_check", &adapt<fails_equality_check>);
constexpr harness::TestDescriptor kPrints = test("prints_then_passes", &adapt<prints_then_passes>);
constexpr harness::TestDescriptor kIgnored =
    ignored(test("ignored_with_message", &passes), "not ready");
constexpr harness::TestDescriptor kIgnoredPlain =
    ignored(test("ignored_without_message", &adapt<fails_plain_check>), std::nullopt);
constexpr harness::TestDescriptor kExpectedToFail =
    expecting(test("expected_to_fail", &adapt<expected_to_fail>), Kind::Any);
constexpr harness::TestDescriptor kExpectedButPasses =
    expecting(test("expected_to_fail_but_passes", &adapt<expected_to_fail_but_passes>), Kind::Any);
constexpr harness::TestDescriptor kExpectedMessage =
    expecting(test("expected_message_differs", &adapt<fails_with_other_message>),
              Kind::MessageContains, "wanted text");
constexpr harness::TestDescriptor kReturnsStatus = test("returns_status_two", &returns_status_two);
constexpr harness::TestDescriptor kThrows = test("throws_exception", &adapt<throws_exception>);
constexpr harness::TestDescriptor kSleeps = test("sleeps", &adapt<sleeps>);

constexpr const harness::TestDescriptor* kKinds[] = {
    &kPasses,          &kFailsPlain,    &kFailsEquality,  &kPrints,
    &kIgnored,         &kIgnoredPlain,  &kExpectedToFail, &kExpectedButPasses,
    &kExpectedMessage, &kReturnsStatus, &kThrows,
};
constexpr const harness::TestDescriptor* kSlow[] = {&kSleeps, &kPasses};

constexpr harness::TestDescriptor kCrashes =
    test("crashes_with_null_pointer", &adapt<crashes_with_null_pointer>);
constexpr harness::TestDescriptor kHangs = test("hangs", &adapt<hangs>);
constexpr const harness::TestDescriptor* kCrash[] = {&kCrashes, &kHangs, &kPasses, &kFailsPlain};

constexpr harness::TestDescriptor kMarkup =
    test("markup <&\"'> name", &adapt<prints_markup_and_fails>);
constexpr const harness::TestDescriptor* kFormats[] = {&kPasses, &kFailsPlain, &kIgnored, &kMarkup};

std::size_t env_count(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::stoul(value);
}

// The generated table: every test writes its own name to both streams a few
// times, yielding in between so that tests on other threads interleave, and
// every g_fail_every-th one then fails a check that shows its name.
std::vector<std::string> g_names;
std::vector<harness::TestDescriptor> g_descriptors;
std::vector<const harness::TestDescriptor*> g_table;
std::size_t g_fail_every = 0;
std::size_t g_fail_seed = 0;
// HARNESS_FIXTURE_CRASHING: the numbers of the tests that crash their
// process, separated by commas; HARNESS_FIXTURE_SLEEP_MS: how long each test
// sleeps, so that many run at once (a crashing one crashes a tenth of the
// way in).
std::vector<std::size_t> g_crashing;
std::size_t g_sleep_ms = 0;

harness::TestOutcome generated() {
    const std::string name(harness::current_test_name());
    for (int i = 0; i < 3; ++i) {
        std::cout << "out " << name << '\n';
        std::this_thread::yield();
        std::cerr << "err " << name << '\n';
    }
    const std::size_t number = std::stoul(name.substr(name.rfind('_') + 1));
    if (std::ranges::find(g_crashing, number) != g_crashing.end()) {
        // After a moment, while the tests beside it still sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(g_sleep_ms / 10));
        std::raise(SIGSEGV);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_sleep_ms));
    if (harness::testing::generated_test_fails(number, g_fail_every, g_fail_seed)) {
        harness::check_eq(name, std::string("not ") + name);
    }
    return {};
}

void build_generated_table() {
    const std::size_t count = env_count("HARNESS_FIXTURE_COUNT", 100);
    g_fail_every = env_count("HARNESS_FIXTURE_FAIL_EVERY", 0);
    g_fail_seed = env_count("HARNESS_FIXTURE_FAIL_SEED", 0);
    g_sleep_ms = env_count("HARNESS_FIXTURE_SLEEP_MS", 0);
    if (const char* crashing = std::getenv("HARNESS_FIXTURE_CRASHING")) {
        for (std::string_view list = crashing; !list.empty();) {
            const auto comma = list.find(',');
            g_crashing.push_back(std::stoul(std::string(list.substr(0, comma))));
            list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
        }
    }
    g_names.reserve(count);
    g_descriptors.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string number = std::to_string(i);
        g_names.push_back("generated_" +
                          std::string(5 - std::min<std::size_t>(5, number.size()), '0') + number);
        g_descriptors.push_back(test(g_names.back(), &generated));
        g_table.push_back(&g_descriptors.back());
    }
}

}  // namespace

int main(int argc, char** argv) {
    harness::testing::act_out_program_start("HARNESS_FIXTURE_THREAD_FIRST",
                                            "HARNESS_FIXTURE_DIES_AS_EXECUTOR");
    const char* table = std::getenv("HARNESS_FIXTURE_TABLE");
    const std::string_view which = table == nullptr ? "" : table;
    if (which == "many") {
        build_generated_table();
        return harness::test_main_static(argc, argv, g_table);
    }
    if (which == "crash") {
        return harness::test_main_static(argc, argv, kCrash);
    }
    if (const auto faults = harness::testing::fault_table(which); !faults.empty()) {
        return harness::test_main_static(argc, argv, faults);
    }
    if (which == "formats") {
        return harness::test_main_static(argc, argv, kFormats);
    }
    if (which == "slow") {
        harness::Settings settings;
        settings.long_running_notice = std::chrono::milliseconds(250);
        return harness::test_main_static(argc, argv, kSlow, settings);
    }
    return harness::test_main_static(argc, argv, kKinds);
}
