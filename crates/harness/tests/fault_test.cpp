// Tests that misbehave (fault_table.cpp), run in both builds: whatever a test
// does, no failure is reported as a pass, the runner neither hangs nor
// leaves a process behind, and its exit status says the run failed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

using Env = std::vector<std::pair<std::string, std::string>>;

// A fresh folder for the processes' id files, removed at the end.
class PidFolder {
public:
    PidFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "harness-pids-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~PidFolder() { std::filesystem::remove_all(path_); }
    PidFolder(const PidFolder&) = delete;
    PidFolder& operator=(const PidFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    // Every process that recorded its id, by the name it recorded it under,
    // that still runs.
    [[nodiscard]] std::vector<std::string> still_running() const {
        std::vector<std::string> running;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            if (entry.path().extension() != ".pid") {
                continue;
            }
            pid_t pid = 0;
            std::ifstream(entry.path()) >> pid;
            if (pid > 0 && runs(pid)) {
                running.push_back(entry.path().stem().string());
            }
        }
        return running;
    }

private:
    // A zombie its new parent has not reaped yet runs nothing.
    static bool runs(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) {
            return false;
        }
        const auto state = text.rfind(") ");
        return state == std::string::npos || text[state + 2] != 'Z';
    }

    std::string path_;
};

struct Build {
    const char* name;
    const char* program;
};

constexpr Build kInProcess{"in-process", HARNESS_FIXTURE};
constexpr Build kIsolating{"isolating", HARNESS_FIXTURE_ISOLATING};

ProcessResult run_faults(const Build& build, const std::vector<std::string>& args,
                         const PidFolder& pids, Env env = {}, const std::string& table = "faults") {
    ProcessOptions options;
    options.env = std::move(env);
    // Sanitizers catch a crash themselves unless told not to; the tests want
    // the plain signal.
    options.env.insert(options.env.end(), {{"ASAN_OPTIONS", "handle_segv=0"},
                                           {"TSAN_OPTIONS", "handle_segv=0:report_signal_unsafe=0"},
                                           {"UBSAN_OPTIONS", "handle_segv=0"}});
    options.env.emplace_back("HARNESS_FIXTURE_TABLE", table);
    options.env.emplace_back("HARNESS_FIXTURE_PID_DIR", pids.path());
    options.kill_after = std::chrono::seconds(60);
    return run_process(build.program, args, options);
}

// Whole-substring expectations: each must appear in the output named.
struct Outcome {
    int exit_status;
    std::vector<std::string> out;
    std::string err;
};

struct FaultCase {
    const char* test;
    std::vector<std::string> extra_args;
    Env env;
    // The same in both builds: either way the test runs in a process the
    // report does not depend on.
    Outcome expected;
};

std::string section(const std::string& test, const std::string& note) {
    return "---- " + test + " stdout ----\n" + note;
}

Outcome failed_with_note(const char* test, const std::string& note) {
    return {
        101, {"test " + std::string(test) + " ... FAILED\n", section(test, "note: " + note)}, ""};
}

Outcome passed(const char* test) {
    return {0, {"test " + std::string(test) + " ... ok\n"}, ""};
}

TEST(Faults, NoFailureIsAPassAndNothingIsLeftBehind) {
    const Env ensure_time = {{"SERVICE_TEST_UNSTABLE", "1"},
                             {"SERVICE_TEST_TIME_UNIT", "100,300"},
                             {"HARNESS_FIXTURE_HANG_MS", "600"}};
    const std::vector<std::string> ensure_args = {"-Z", "unstable-options", "--ensure-time"};
    const FaultCase cases[] = {
        {"exits_zero",
         {},
         {},
         failed_with_note("exits_zero",
                          "the test's process exited with status 0 before the test completed\n")},
        {"exits_101",
         {},
         {},
         failed_with_note("exits_101",
                          "the test's process exited with status 101 before the test completed\n")},
        {"check_in_noexcept",
         {},
         {},
         {101, {"test check_in_noexcept ... FAILED\n", "\nassertion failed: 1 == 2\n"}, ""}},
        // The test closes the standard descriptors of its own process only:
        // the report is written by another.
        {"closes_descriptors_then_fails",
         {},
         {},
         {101,
          {"test closes_descriptors_then_fails ... FAILED\n",
           "---- closes_descriptors_then_fails stdout ----\n", "assertion failed: false\n"},
          ""}},
        {"hangs",
         ensure_args,
         ensure_time,
         {101,
          {"test hangs ... FAILED (time limit exceeded)\n",
           section("hangs",
                   "note: test ran past its critical time of 300ms "
                   "(SERVICE_TEST_TIME_UNIT) and was killed\n")},
          ""}},
        {"grandchild_holds_pipe", {}, {}, passed("grandchild_holds_pipe")},
        {"daemon_grandchild", {}, {}, passed("daemon_grandchild")},
        {"swallows_its_check",
         {},
         {},
         {101, {"test swallows_its_check ... FAILED\n", "assertion failed: 2 + 2 == 5\n"}, ""}},
        {"sees_no_child_marker", {}, {}, passed("sees_no_child_marker")},
        // The reporter ignores SIGPIPE for its reports; tests, and what they
        // start, get the program's own, whether their process was forked or
        // started again.
        {"dies_of_a_closed_pipe", {}, {}, passed("dies_of_a_closed_pipe")},
        {"dies_of_a_closed_pipe",
         {},
         {{"HARNESS_FIXTURE_THREAD_FIRST", "1"}},
         passed("dies_of_a_closed_pipe")},
        {"names_its_thread", {}, {}, passed("names_its_thread")},
        {"segfaults",
         {},
         {},
         failed_with_note("segfaults",
                          "the test's process was killed by signal 11 (SIGSEGV: Segmentation "
                          "fault)\n")},
        {"aborts",
         {},
         {},
         failed_with_note("aborts",
                          "the test's process was killed by signal 6 (SIGABRT: Aborted)\n")},
        // What a test left in C stdio's buffer is its output, before the
        // report, not the process's after it.
        {"buffers_its_output_and_fails",
         {},
         {},
         {101, {"print a stack trace\nheld in a buffer\n\n\nfailures:\n"}, ""}},
    };
    for (const Build* build : {&kInProcess, &kIsolating}) {
        for (const FaultCase& c : cases) {
            const Outcome& expected = c.expected;
            SCOPED_TRACE(std::string(build->name) + ": " + c.test);
            const PidFolder pids;
            std::vector<std::string> args = c.extra_args;
            args.insert(args.end(), {"--test-threads", "1", "--exact", c.test});
            const ProcessResult result = run_faults(*build, args, pids, c.env);
            EXPECT_FALSE(result.hung);
            EXPECT_EQ(result.exit_status, expected.exit_status) << result.out << result.err;
            for (const std::string& text : expected.out) {
                EXPECT_NE(result.out.find(text), std::string::npos) << text << "\nin:\n"
                                                                    << result.out;
            }
            EXPECT_EQ(result.err, expected.err);
            EXPECT_EQ(pids.still_running(), std::vector<std::string>{});
        }
    }
}

// Whatever ends a test's process, that test fails, the next one runs, and
// the report comes out whole from the process that never ran a test.
TEST(Faults, ADeadProcessCostsOnlyTheTestItRan) {
    struct Case {
        const char* test;
        const char* next;
        const char* failed;  // the test that fails
        std::string note;    // empty where a sanitizer words it its own way
        // In isolation the leftover thread ends with its own test's process.
        bool in_process_only = false;
    };
    const std::string killed = "note: the test's process was killed by signal ";
    const Case cases[] = {
        {"kills_its_process", "passes", "kills_its_process", killed + "9 (SIGKILL: Killed)\n"},
        {"signals_its_process", "passes", "signals_its_process", killed + "11 (SIGSEGV"},
        {"crashes_on_its_own_thread", "passes", "crashes_on_its_own_thread",
         killed + "11 (SIGSEGV"},
        {"overflows_its_own_threads_stack", "passes", "overflows_its_own_threads_stack", ""},
        {"corrupts_the_heap", "passes", "corrupts_the_heap", ""},
        {"exits_from_a_leftover_thread", "hangs", "hangs",
         "note: the test's process exited with status 0 before the test completed\n", true},
    };
    for (const Build* build : {&kInProcess, &kIsolating}) {
        for (const Case& c : cases) {
            if (c.in_process_only && build != &kInProcess) {
                continue;
            }
            SCOPED_TRACE(std::string(build->name) + ": " + c.test);
            const PidFolder pids;
            const ProcessResult result =
                run_faults(*build, {"--test-threads", "1", "--exact", c.test, c.next}, pids,
                           {{"HARNESS_FIXTURE_HANG_MS", "5000"}});
            EXPECT_FALSE(result.hung);
            EXPECT_EQ(result.exit_status, 101) << result.out << result.err;
            const std::string other = std::string(c.failed) == c.test ? c.next : c.test;
            for (const std::string& text :
                 {"test " + std::string(c.failed) + " ... FAILED\n", "test " + other + " ... ok\n",
                  "---- " + std::string(c.failed) + " stdout ----\n", c.note,
                  std::string("test result: FAILED. 1 passed; 1 failed;")}) {
                EXPECT_NE(result.out.find(text), std::string::npos) << text << "\nin:\n"
                                                                    << result.out;
            }
            EXPECT_EQ(pids.still_running(), std::vector<std::string>{});
        }
    }
}

// Many tests at once, a few of which crash: exactly those fail, each named
// by its signal, and every other is reported by its own result.
TEST(Faults, CrashesAmongManyTestsCostExactlyTheCrashingOnes) {
    struct Case {
        const char* name;
        const char* count;
        const char* threads;
        const char* sleep_ms;
        std::vector<const char*> crashing;
    };
    const Case cases[] = {
        {"three of 1,000 crash", "1000", "8", "0", {"17", "503", "998"}},
        {"one of 1,060 running at once crashes", "1060", "1060", "300", {"500"}},
    };
    for (const Build* build : {&kInProcess, &kIsolating}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(build->name) + ": " + c.name);
            std::string crashing;
            for (const char* number : c.crashing) {
                crashing += (crashing.empty() ? "" : ",") + std::string(number);
            }
            const PidFolder pids;
            const ProcessResult result = run_faults(*build, {"--test-threads", c.threads}, pids,
                                                    {{"HARNESS_FIXTURE_COUNT", c.count},
                                                     {"HARNESS_FIXTURE_SLEEP_MS", c.sleep_ms},
                                                     {"HARNESS_FIXTURE_CRASHING", crashing}},
                                                    "many");
            EXPECT_FALSE(result.hung);
            EXPECT_EQ(result.exit_status, 101);
            const std::size_t total = std::stoul(c.count);
            const std::string summary = "test result: FAILED. " +
                                        std::to_string(total - c.crashing.size()) + " passed; " +
                                        std::to_string(c.crashing.size()) + " failed;";
            EXPECT_NE(result.out.find(summary), std::string::npos) << result.out.substr(0, 2000);
            for (const char* number : c.crashing) {
                const std::string name =
                    "generated_" + std::string(5 - std::string_view(number).size(), '0') + number;
                const std::size_t section = result.out.find("---- " + name + " stdout ----\n");
                ASSERT_NE(section, std::string::npos) << name;
                const std::string text =
                    result.out.substr(section, result.out.find("\n\n", section) - section);
                EXPECT_TRUE(
                    text.ends_with("\nnote: the test's process was killed by signal 11 "
                                   "(SIGSEGV: Segmentation fault)"))
                    << text;
            }
        }
    }
}

// The same crashes, as the machine-readable formats tell them: the JSON
// report on standard output and a JUnit file.
TEST(Faults, CrashesAmongManyTestsReadTheSameInEveryFormat) {
    for (const Build* build : {&kInProcess, &kIsolating}) {
        SCOPED_TRACE(build->name);
        const PidFolder pids;
        const std::string junit = pids.path() + "/report.xml";
        const ProcessResult result = run_faults(
            *build, {"-Z", "unstable-options", "--format", "json", "--test-threads", "8"}, pids,
            {{"SERVICE_TEST_UNSTABLE", "1"},
             {"XML_OUTPUT_FILE", junit},
             {"HARNESS_FIXTURE_COUNT", "1000"},
             {"HARNESS_FIXTURE_CRASHING", "17,503,998"}},
            "many");
        EXPECT_EQ(result.exit_status, 101);
        const auto count = [](const std::string& text, const std::string& what) {
            std::size_t found = 0;
            for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
                ++found;
            }
            return found;
        };
        EXPECT_EQ(count(result.out, "\"type\": \"test\", \"name\": \"generated_"), 1000U);
        EXPECT_EQ(count(result.out, "\", \"event\": \"failed\", \"stdout\""), 3U);
        EXPECT_NE(result.out.find("\"passed\": 997, \"failed\": 3,"), std::string::npos);
        std::ifstream file(junit);
        const std::string document((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        EXPECT_EQ(count(document, "<testcase "), 1000U);
        EXPECT_EQ(count(document, "<failure "), 3U);
        for (const char* name : {"generated_00017", "generated_00503", "generated_00998"}) {
            EXPECT_NE(document.find(std::string("name=\"") + name + "\""), std::string::npos);
        }
    }
}

// A thread a test started writes to standard output, where no capture sees
// it: with a JSON report there, it goes to standard error, and every line of
// the report stays whole.
TEST(Faults, AThreadOfATestNeverBreaksAMachineReadableReport) {
    for (const Build* build : {&kInProcess, &kIsolating}) {
        SCOPED_TRACE(build->name);
        const PidFolder pids;
        const ProcessResult result =
            run_faults(*build,
                       {"-Z", "unstable-options", "--format", "json", "--test-threads", "4",
                        "--exact", "writes_from_its_own_thread", "passes", "names_its_thread"},
                       pids, {{"SERVICE_TEST_UNSTABLE", "1"}});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        std::istringstream lines(result.out);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_TRUE(line.starts_with("{ \"type\": ") && line.ends_with("}")) << line;
        }
        EXPECT_EQ(count, 8U) << result.out;
        EXPECT_NE(result.err.find(std::string(300, 'w') + "\n"), std::string::npos);
    }
}

// A name with a NUL in it runs, and passes, in a process of its own too.
TEST(Faults, ANameWithANulRunsIsolatedToo) {
    for (const char* isolate : {"0", "1"}) {
        SCOPED_TRACE(std::string("SERVICE_TEST_ISOLATE=") + isolate);
        const PidFolder pids;
        const ProcessResult result =
            run_faults(kInProcess, {"named_with_a_"}, pids, {{"SERVICE_TEST_ISOLATE", isolate}});
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_NE(result.out.find(std::string("test named_with_a_\0_inside ... ok\n", 34)),
                  std::string::npos)
            << result.out;
    }
}

// Tests running beside a crash run again alone to tell which one crashed;
// turned off, every one of them fails with the crash.
TEST(Faults, TestsBesideACrashRunAgainAloneUnlessTurnedOff) {
    for (const char* find : {"1", "0"}) {
        SCOPED_TRACE(std::string("SERVICE_TEST_FIND_CULPRITS=") + find);
        const PidFolder pids;
        const ProcessResult result = run_faults(kInProcess, {"--test-threads", "4"}, pids,
                                                {{"HARNESS_FIXTURE_COUNT", "4"},
                                                 {"HARNESS_FIXTURE_SLEEP_MS", "300"},
                                                 {"HARNESS_FIXTURE_CRASHING", "2"},
                                                 {"SERVICE_TEST_FIND_CULPRITS", find}},
                                                "many");
        EXPECT_EQ(result.exit_status, 101);
        const std::string summary = std::string(find) == std::string("1")
                                        ? "test result: FAILED. 3 passed; 1 failed;"
                                        : "test result: FAILED. ";
        EXPECT_NE(result.out.find(summary), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("test generated_00002 ... FAILED\n"), std::string::npos);
        if (std::string(find) == "0") {
            EXPECT_EQ(result.out.find("3 passed"), std::string::npos) << result.out;
        }
    }
}

// A crash that no test causes alone still fails the run, and says which
// tests were running.
TEST(Faults, ACrashNoTestCausesAloneFailsTheRun) {
    const PidFolder pids;
    const ProcessResult result = run_faults(
        kInProcess,
        {"--test-threads", "2", "--exact", "crashes_beside_its_partner", "partner_of_a_crash"},
        pids);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_NE(result.out.find("\nthe tests' process was killed by signal 11 (SIGSEGV: "
                              "Segmentation fault) while the tests 'crashes_beside_its_partner', "
                              "'partner_of_a_crash' ran, and none of them did so when run "
                              "alone\n\ntest result: FAILED. 2 passed; 0 failed;"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "");
}

// A program whose own main started a thread before the harness: its
// executors are the program started again, which must make the same plan
// (the shuffled order included) and still cost a crash only its test.
TEST(Faults, AProgramWithThreadsOfItsOwnStartsItsExecutorsAgain) {
    for (const Build* build : {&kInProcess, &kIsolating}) {
        SCOPED_TRACE(build->name);
        const PidFolder pids;
        const ProcessResult result =
            run_faults(*build,
                       {"-Z", "unstable-options", "--shuffle", "--test-threads", "4", "--logfile",
                        pids.path() + "/log"},
                       pids,
                       {{"SERVICE_TEST_UNSTABLE", "1"},
                        {"HARNESS_FIXTURE_THREAD_FIRST", "1"},
                        {"HARNESS_FIXTURE_COUNT", "40"},
                        {"HARNESS_FIXTURE_CRASHING", "7"}},
                       "many");
        EXPECT_FALSE(result.hung);
        EXPECT_EQ(result.exit_status, 101) << result.err;
        EXPECT_NE(result.out.find("test result: FAILED. 39 passed; 1 failed;"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("test generated_00007 ... FAILED\n"), std::string::npos);
        EXPECT_EQ(result.err, "warning: `--logfile` is deprecated\n");
    }
}

// An executor that dies before it starts a test would die so again: each
// one costs a test, so the run ends rather than starting executors for ever.
TEST(Faults, ExecutorsThatDieOnTheirWayUpEndTheRun) {
    const PidFolder pids;
    const ProcessResult result = run_faults(kInProcess, {"--test-threads", "2"}, pids,
                                            {{"HARNESS_FIXTURE_THREAD_FIRST", "1"},
                                             {"HARNESS_FIXTURE_DIES_AS_EXECUTOR", "1"},
                                             {"HARNESS_FIXTURE_COUNT", "3"}},
                                            "many");
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_NE(result.out.find("---- generated_00001 stdout ----\nnote: the test's process was "
                              "killed by signal 6 (SIGABRT: Aborted) before the test started\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("test result: FAILED. 0 passed; 3 failed;"), std::string::npos);
}

TEST(Faults, AnInterruptedRunLeavesNoProcess) {
    for (const Build& build : {kInProcess, kIsolating}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(build.name) + ": signal " + std::to_string(signal));
            const PidFolder pids;
            ProcessOptions options;
            options.env = {{"HARNESS_FIXTURE_TABLE", "faults"},
                           {"HARNESS_FIXTURE_PID_DIR", pids.path()}};
            options.signal_when = pids.path() + "/hangs.pid";
            options.signal = signal;
            options.kill_after = std::chrono::seconds(60);
            const ProcessResult result =
                run_process(build.program, {"--exact", "daemon_then_hang"}, options);
            EXPECT_FALSE(result.hung);
            EXPECT_EQ(result.signal, signal);
            EXPECT_EQ(pids.still_running(), std::vector<std::string>{});
        }
    }
}

TEST(Faults, TablesTheHarnessCannotRunAreRefused) {
    struct Case {
        const char* table;
        std::string err;
    };
    const Case cases[] = {
        {"duplicates", "error: two tests are named \"twin\"; each test needs a name of its own\n"},
        {"hollow", "error: the test \"hollow\" has no test function\n"},
    };
    for (const Build& build : {kInProcess, kIsolating}) {
        for (const Case& c : cases) {
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{}, std::vector<std::string>{"--list"},
                  std::vector<std::string>{"--exact", "passes"}}) {
                SCOPED_TRACE(std::string(build.name) + ": " + c.table + " " +
                             (args.empty() ? "" : args.front()));
                const PidFolder pids;
                const ProcessResult result = run_faults(build, args, pids, {}, c.table);
                EXPECT_EQ(result.exit_status, 101);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, c.err);
            }
        }
    }
}

// Processes of a thread or an address-space limit: the sanitizers' own
// mappings do not fit in one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What the pool owes every run: no test waits to start while a thread could
// run it, the main thread does not spin while the tests run, the threads it
// cannot start do not fail the run, adopted orphans are reaped as they die,
// and a check that fails outside every test fails the run.
TEST(Faults, ThePoolStartsEveryTestItCanAndLeavesNothing) {
    struct PoolCase {
        const char* title;
        const char* table;
        Env env;
        std::vector<std::string> args;
        bool limits_memory;
        Outcome in_process;
        Outcome isolating;
    };
    const auto ok = [](const std::string& counts) {
        return Outcome{0, {"\ntest result: ok. " + counts + " passed; 0 failed;"}, ""};
    };
    for (const Build* build : {&kInProcess, &kIsolating}) {
        // As many slow tests as threads: fewer in the isolating build, where
        // each is a process.
        const std::string many = build == &kInProcess ? "500" : "100";
        const std::string unstartable =
            "note: the runner could not start a thread to run the test: ";
        const PoolCase cases[] = {
            {"slow tests after quick ones run at once",
             "together",
             {{"HARNESS_FIXTURE_COUNT", "20"},
              {"HARNESS_FIXTURE_TOGETHER", "2"},
              {"HARNESS_FIXTURE_HOLD_MS", "300"}},
             {"--test-threads", "4"},
             false,
             ok("22"),
             ok("22")},
            // Every test waits until all have arrived, then holds on: no
            // bound on how fast they start (a sanitizer's runtime may take
            // seconds for 500 threads), while the hold keeps the starts'
            // own work a small part of the reporter's time.
            {"as many slow tests at once as threads",
             "together",
             {{"HARNESS_FIXTURE_COUNT", "0"},
              {"HARNESS_FIXTURE_TOGETHER", many},
              {"HARNESS_FIXTURE_HOLD_MS", "2000"}},
             {"--test-threads", many},
             false,
             ok(many),
             ok(many)},
            {"orphans are reaped as they die",
             "orphans",
             {{"HARNESS_FIXTURE_COUNT", "300"}},
             {"--test-threads", "2"},
             false,
             ok("303"),
             ok("303")},
            // Its thread-local object ends with the worker in process, with
            // the test's process, unchecked, in the isolating build.
            {"a check that fails once the tests ended fails the run",
             "strays",
             {},
             {},
             false,
             {101,
              {"test fails_once_its_thread_ends ... ok\n",
               "\na check failed while no test ran, on a thread named \"",
               "\":\nfailed after its test\n\ntest result: FAILED. 2 passed; 0 failed;"},
              "\nfailed after its test\n"},
             // The same where each test has a process of its own: the worker
             // ends in it before the process reports its end.
             {101,
              {"test fails_once_its_thread_ends ... ok\n",
               "\na check failed while no test ran, on a thread named \"",
               "\":\nfailed after its test\n"},
              "\nfailed after its test\n"}},
            {"a run with the threads it could start",
             "together",
             {{"HARNESS_FIXTURE_COUNT", "0"},
              {"HARNESS_FIXTURE_TOGETHER", "8"},
              {"HARNESS_FIXTURE_AT_ONCE", "1"},
              {"HARNESS_FIXTURE_HOLD_MS", "100"},
              {"HARNESS_FIXTURE_ALL_STARTED", "0"},
              {"HARNESS_FIXTURE_ADDRESS_ROOM_MB", "12"}},
             {"--test-threads", "8"},
             true,
             ok("8"),
             ok("8")},
            {"a run that cannot start a thread",
             "together",
             {{"HARNESS_FIXTURE_COUNT", "0"},
              {"HARNESS_FIXTURE_TOGETHER", "2"},
              {"HARNESS_FIXTURE_ADDRESS_ROOM_MB", "1"}},
             {"--test-threads", "8"},
             true,
             {101,
              {"test b_together_00000 ... FAILED\ntest b_together_00001 ... FAILED\n",
               section("b_together_00001", unstartable),
               "\ntest result: FAILED. 0 passed; 2 failed;"},
              ""},
             // Each test in an executor of its own, which runs it on its
             // own main thread: no thread to start.
             ok("2")},
        };
        for (const PoolCase& c : cases) {
            if (c.limits_memory && kSanitized) {
                continue;
            }
            const Outcome& expected = build == &kInProcess ? c.in_process : c.isolating;
            SCOPED_TRACE(std::string(build->name) + ": " + c.title);
            const PidFolder pids;
            const ProcessResult result = run_faults(*build, c.args, pids, c.env, c.table);
            EXPECT_FALSE(result.hung);
            EXPECT_EQ(result.exit_status, expected.exit_status) << result.out << result.err;
            for (const std::string& text : expected.out) {
                EXPECT_NE(result.out.find(text), std::string::npos) << text << "\nin:\n"
                                                                    << result.out;
            }
            // Standard error names the source column, which differs between
            // compilers: only what it must hold.
            if (expected.err.empty()) {
                EXPECT_EQ(result.err, "");
            } else {
                EXPECT_NE(result.err.find(expected.err), std::string::npos) << result.err;
            }
            EXPECT_EQ(pids.still_running(), std::vector<std::string>{});
        }
    }
}

}  // namespace
