#pragma once

// The harness's side of the GoogleTest-compatible front end: the entry its
// programs run, and how a suite says it may run its tests at the same time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <harness/descriptor.hpp>
#include <harness/harness.hpp>

namespace harness {

// Runs the registered tests and those of `tests` as a front-end program:
// GoogleTest's command line and reports when any GoogleTest flag or variable
// is given (exit status 1 for a failure), else the harness's own (status
// 101); either way in GoogleTest's order, each suite's tests one after
// another in an executor process of its own, several executors at once.
//
// REQUIRES: the descriptors outlive the call; call it from one thread only.
[[nodiscard]] int front_end_main(int argc, char** argv,
                                 std::span<const TestDescriptor* const> tests = {},
                                 const Settings& settings = {});

// GoogleTest's flags as a front-end program's command line and variables set
// them, for what the program reads of them before the run (GTEST_FLAG_GET);
// each holds GoogleTest's default where nothing sets it.
struct GoogleTestFlags {
    std::string filter = "*";
    std::int32_t repeat = 1;
    bool shuffle = false;
    std::int32_t random_seed = 0;
    bool also_run_disabled_tests = false;
    bool break_on_failure = false;
    bool fail_fast = false;
    bool brief = false;
    std::string color = "auto";  // "yes", "no" or "auto"
    std::string death_test_style = "fast";
    std::string output;  // "xml:PATH" or "json:PATH", or empty
    bool list_tests = false;
    bool print_time = true;

    bool operator==(const GoogleTestFlags&) const = default;
};

// The flags `args` (after the program's path, `program`) and the
// environment give; the message of the first refused one. Arguments that
// are not GoogleTest's flags are the program's and are left alone.
[[nodiscard]] std::expected<GoogleTestFlags, std::string> read_gtest_flags(
    std::string_view program, std::span<const std::string_view> args);

// The arguments that make a front-end program's command line say `flags`
// where it said `given`: one per flag that differs, to be added after the
// program's own (a later flag wins).
[[nodiscard]] std::vector<std::string> gtest_flag_arguments(const GoogleTestFlags& given,
                                                            const GoogleTestFlags& flags);

// What a front-end test made for a type or a value shows beside its name,
// which GoogleTest's listing, reports and discovery read back: "TypeParam =
// int", "GetParam() = 4", "TypeParam = int, GetParam() = 4" for one a
// program registered with both; empty for a test made for neither.
[[nodiscard]] std::string front_end_display_name(std::string_view type_param,
                                                 std::string_view value_param);

// Marks `suite` as safe to run its tests on several threads of one executor:
// its tests share no process-wide state, fixed file names or the
// environment. Callable during static initialisation; returns true, so that
// it can initialise a namespace-scope constant.
bool run_suite_in_parallel(std::string_view suite);

// How a test of a front-end run ended, as the process that reports it
// learns: its verdict, each failure (where it was reported, "FILE:LINE" or
// empty, and what it says), its skip, what it recorded about itself.
struct FrontEndTestEnd {
    enum class Verdict : std::uint8_t { Passed, Failed, Skipped };
    struct Failure {
        std::string position;
        std::string text;
    };
    Verdict verdict = Verdict::Passed;
    std::vector<Failure> failures;
    std::string skip_message;
    std::string skip_position;
    std::vector<std::pair<std::string, std::string>> properties;
    std::chrono::system_clock::time_point started;
    std::chrono::nanoseconds duration{};
};

// One test a run selected, by its registered name; `runs` false for one
// selected only to be reported as not run (a disabled test).
struct FrontEndPlanned {
    std::string_view name;
    bool runs;
};

// What the front end hears of a run besides the tests it runs itself.
class FrontEndObserver {
public:
    FrontEndObserver() = default;
    FrontEndObserver(const FrontEndObserver&) = delete;
    FrontEndObserver& operator=(const FrontEndObserver&) = delete;
    virtual ~FrontEndObserver() = default;

    // The tests a run selected, in start order: in the process that reports
    // before each run (an executor forked from it inherits what it noted),
    // and in an executor started by executing the program again before it
    // runs its tests.
    virtual void planned(std::span<const FrontEndPlanned> tests) = 0;
    // In the process that reports, once each run (each repetition) has
    // announced itself on the report.
    virtual void run_started() = 0;
    // In the process that reports, as each test's result comes in.
    virtual void test_ended(std::string_view name, const FrontEndTestEnd& end) = 0;
    // In the process that reports, when a run's tests have all ended,
    // before the reports are finished.
    virtual void run_finished(std::chrono::nanoseconds elapsed, bool failed) = 0;
};

// What the front end settles about a run before it starts.
struct FrontEndRun {
    // Hears the run; none when nullptr.
    FrontEndObserver* observer = nullptr;
    // The console report on standard output (GoogleTest's or the
    // harness's); without it the tests' output is not captured either, and
    // goes to standard output as they write it.
    bool console_report = true;
    // The document --gtest_output asks for.
    bool document = true;
    // Each executor runs one test at a time, suites marked safe too.
    bool one_test_at_a_time = false;
};

// Settles `run` for the runs front_end_main starts after the call.
// REQUIRES: called before front_end_main, from the thread that calls it.
void set_front_end_run(const FrontEndRun& run);

namespace detail {

// Sends what the calling thread writes to standard output (or, with
// `standard_error`, standard error) through the streams the harness routes
// (the C++ streams, C stdio's standard output) to descriptor `fd`, ahead of
// the test's captured output, until called again with -1: for a test that
// takes that output for itself, whose writes must then reach the descriptor
// it reads, in order with those written to it directly.
void divert_thread_output(bool standard_error, int fd);

// Records a key and value about the calling thread's test, which
// GoogleTest's documents show with it; a key recorded again takes the later
// value. Nothing on a thread that runs no test.
void record_test_property(std::string_view key, std::string_view value);

// Notes where ("FILE:LINE") the calling thread's test is about to skip
// (harness::skip), which GoogleTest's reports show with the skip; the first
// noted counts. Nothing on a thread that runs no test.
void record_skip_at(std::string_view position);

// Fails the run for a suite's own set-up (`set_up`) or tear-down, not for
// a test: `failures` is reported after a line that names the suite, with the
// failures outside every test once the tests have ended; GoogleTest's
// console names the suite in its summary.
void record_suite_failure(std::string_view suite, bool set_up, std::string_view failures);

// Fails the run, not a test: `message` is reported with the failures
// outside every test once the tests have ended (a suite's set-up or
// tear-down that failed, which GoogleTest counts against no test).
void record_run_failure(std::string message);

}  // namespace detail
}  // namespace harness
