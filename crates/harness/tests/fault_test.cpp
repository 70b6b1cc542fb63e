// Tests that misbehave (fault_table.cpp), run in both builds: whatever a test
// does, no failure is reported as a pass, the runner neither hangs nor
// leaves a process behind, and its exit status says the run failed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    Outcome in_process;
    Outcome isolating;
};

std::string section(const std::string& test, const std::string& note) {
    return "---- " + test + " stdout ----\n" + note;
}

std::string ended_process(const char* test, int status) {
    return "error: the test '" + std::string(test) + "' ended the process with exit status " +
           std::to_string(status) + " before completing\n";
}

// The end of a report the runner finished after a test ended its process.
std::string failed_alone(const char* test) {
    return "\nfailures:\n    " + std::string(test) + "\n\ntest result: FAILED. 0 passed; 1 failed";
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
         {101,
          {"test exits_zero ... FAILED\n",
           section("exits_zero",
                   "note: the test ended the process with exit status 0 before completing\n"),
           failed_alone("exits_zero")},
          ended_process("exits_zero", 0)},
         {101,
          {"test exits_zero ... FAILED\n",
           section("exits_zero",
                   "note: the test's process exited with status 0 before the test completed\n")},
          ""}},
        {"exits_101",
         {},
         {},
         {101,
          {"test exits_101 ... FAILED\n",
           section("exits_101",
                   "note: the test ended the process with exit status 101 before completing\n"),
           failed_alone("exits_101")},
          ended_process("exits_101", 101)},
         {101,
          {"test exits_101 ... FAILED\n",
           section("exits_101",
                   "note: the test's process exited with status 101 before the test completed\n")},
          ""}},
        {"check_in_noexcept",
         {},
         {},
         {101,
          {"test check_in_noexcept ... FAILED\n",
           "\nassertion failed: 1 == 2\nnote: ", failed_alone("check_in_noexcept")},
          "error: the test 'check_in_noexcept' ended the process: a failure could not unwind to "
          "the harness (is there a noexcept function between the test and its failure?):\n"
          "assertion failed: 1 == 2\n"},
         {101, {"test check_in_noexcept ... FAILED\n", "\nassertion failed: 1 == 2\n"}, ""}},
        {"closes_descriptors_then_fails",
         {},
         {},
         // The runner's own output is gone with its descriptors: all that is
         // left to say the run failed is the exit status.
         {101, {}, ""},
         {101,
          {"test closes_descriptors_then_fails ... FAILED\n",
           section("closes_descriptors_then_fails",
                   "note: the test's process exited with status 101 before the test completed\n")},
          ""}},
        {"hangs",
         ensure_args,
         ensure_time,
         {101,
          {"test hangs ... FAILED (time limit exceeded)\n",
           "past its critical time of 300ms (SERVICE_TEST_TIME_UNIT)"},
          ""},
         {101,
          {"test hangs ... FAILED (time limit exceeded)\n",
           section("hangs",
                   "note: test ran past its critical time of 300ms "
                   "(SERVICE_TEST_TIME_UNIT) and was killed\n")},
          ""}},
        {"grandchild_holds_pipe",
         {},
         {},
         {0, {"test grandchild_holds_pipe ... ok\n"}, ""},
         {0, {"test grandchild_holds_pipe ... ok\n"}, ""}},
        {"daemon_grandchild",
         {},
         {},
         {0, {"test daemon_grandchild ... ok\n"}, ""},
         {0, {"test daemon_grandchild ... ok\n"}, ""}},
        {"swallows_its_check",
         {},
         {},
         {101, {"test swallows_its_check ... FAILED\n", "assertion failed: 2 + 2 == 5\n"}, ""},
         {101, {"test swallows_its_check ... FAILED\n", "assertion failed: 2 + 2 == 5\n"}, ""}},
        {"sees_no_child_marker",
         {},
         {},
         {0, {"test sees_no_child_marker ... ok\n"}, ""},
         {0, {"test sees_no_child_marker ... ok\n"}, ""}},
        {"names_its_thread",
         {},
         {},
         {0, {"test names_its_thread ... ok\n"}, ""},
         {0, {"test names_its_thread ... ok\n"}, ""}},
        {"segfaults",
         {},
         {},
         {101,
          {"test segfaults ... FAILED\n",
           section("segfaults",
                   "note: the test crashed the process: signal 11 (SIGSEGV: "
                   "Segmentation fault)\n"),
           failed_alone("segfaults")},
          "error: the test 'segfaults' crashed the process: signal 11 (SIGSEGV: Segmentation "
          "fault)\n"},
         {101,
          {"test segfaults ... FAILED\n",
           section("segfaults",
                   "note: the test's process was killed by signal 11 (SIGSEGV: Segmentation "
                   "fault)\n")},
          ""}},
        {"aborts",
         {},
         {},
         {101,
          {"test aborts ... FAILED\n",
           section("aborts", "note: the test crashed the process: signal 6 (SIGABRT: Aborted)\n"),
           failed_alone("aborts")},
          "error: the test 'aborts' crashed the process: signal 6 (SIGABRT: Aborted)\n"},
         {101,
          {"test aborts ... FAILED\n",
           section("aborts",
                   "note: the test's process was killed by signal 6 (SIGABRT: "
                   "Aborted)\n")},
          ""}},
        // What a test left in C stdio's buffer is its output, before the
        // report, not the process's after it.
        {"buffers_its_output_and_fails",
         {},
         {},
         {101, {"print a stack trace\nheld in a buffer\n\n\nfailures:\n"}, ""},
         {101, {"print a stack trace\nheld in a buffer\n\n\nfailures:\n"}, ""}},
    };
    for (const Build* build : {&kInProcess, &kIsolating}) {
        for (const FaultCase& c : cases) {
            const Outcome& expected = build == &kInProcess ? c.in_process : c.isolating;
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
            {"as many slow tests at once as threads",
             "together",
             {{"HARNESS_FIXTURE_COUNT", "0"},
              {"HARNESS_FIXTURE_TOGETHER", many},
              {"HARNESS_FIXTURE_AT_ONCE", "1"},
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
             ok("2")},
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
             {101,
              {"test b_together_00000 ... FAILED\ntest b_together_00001 ... FAILED\n",
               section("b_together_00001", unstartable),
               "\ntest result: FAILED. 0 passed; 2 failed;"},
              ""}},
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
