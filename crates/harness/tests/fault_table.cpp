#include "fault_table.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <harness/harness.hpp>

namespace harness::testing {
namespace {

// Records the calling process's id under the test's name in
// HARNESS_FIXTURE_PID_DIR, so a test can check the process is gone once the
// runner is.
void record_pid(std::string_view what) {
    if (const char* dir = std::getenv("HARNESS_FIXTURE_PID_DIR")) {
        const std::string path = std::string(dir) + "/" + std::string(what) + ".pid";
        const std::string temporary = path + ".part";
        std::ofstream(temporary) << ::getpid() << '\n';
        std::rename(temporary.c_str(), path.c_str());
    }
}

std::chrono::milliseconds hang_time() {
    const char* value = std::getenv("HARNESS_FIXTURE_HANG_MS");
    return std::chrono::milliseconds(value == nullptr ? 30000 : std::stol(value));
}

void segfaults() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void aborts() {
    std::abort();
}

void exits_zero() {
    std::exit(0);
}

void exits_101() {
    std::exit(101);
}

void hangs() {
    record_pid("hangs");
    std::this_thread::sleep_for(hang_time());
}

// A child that keeps the test's standard output and error open long after
// the test has passed.
void grandchild_holds_pipe() {
    if (::fork() == 0) {
        record_pid("grandchild_holds_pipe");
        ::sleep(600);
        ::_exit(0);
    }
}

// A daemon: it leaves the test's process group and session, and its parent
// is gone, so only the runner can still find it.
void daemon_grandchild() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            record_pid("daemon_grandchild");
            ::sleep(600);
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    // The daemon has written its id once the test passes.
    for (int i = 0; i < 500; ++i) {
        if (const char* dir = std::getenv("HARNESS_FIXTURE_PID_DIR");
            dir == nullptr || std::ifstream(std::string(dir) + "/daemon_grandchild.pid")) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void daemon_then_hang() {
    daemon_grandchild();
    hangs();
}

void closes_descriptors_then_fails() {
    for (int fd = 0; fd < 10; ++fd) {
        ::close(fd);
    }
    HARNESS_CHECK(false);
}

void checks_where_it_cannot_unwind() noexcept {
    HARNESS_CHECK(1 == 2);
}

void check_in_noexcept() {
    checks_where_it_cannot_unwind();
}

void passes() {}

void kills_its_process() {
    ::kill(::getpid(), SIGKILL);
}

// A fatal signal sent to the whole process, which any of its threads may
// take.
void signals_its_process() {
    ::kill(::getpid(), SIGSEGV);
    std::this_thread::sleep_for(hang_time());
}

// Writes over the allocator's own records, then asks it for memory: the
// process dies inside the allocator, holding its lock.
void corrupts_the_heap() {
    auto* block = static_cast<unsigned char*>(std::malloc(64));
    std::memset(block - 16, 0xa5, 128);  // NOLINT: the corruption is the point
    std::free(block);
    for (int i = 0; i < 1000; ++i) {
        std::free(std::malloc(16U + static_cast<std::size_t>(i)));
    }
    segfaults();
}

void crashes_on_its_own_thread() {
    std::thread(segfaults).join();
}

// Deeper than any stack, through a pointer the compiler cannot see
// through, so it neither warns nor turns the recursion into a loop.
int (*volatile g_recurse)(int) = nullptr;
int recurse(int depth) {
    volatile char frame[1024] = {};
    frame[0] = static_cast<char>(depth);
    return g_recurse(depth + 1) + frame[0];
}

void overflows_its_own_threads_stack() {
    g_recurse = recurse;
    std::thread([] { (void)recurse(0); }).join();
}

// A pair that crashes its process only when both run in it at once: each
// passes alone. The partner leaves its process's id where the other looks.
std::string partner_file() {
    const char* dir = std::getenv("HARNESS_FIXTURE_PID_DIR");
    return std::string(dir == nullptr ? "." : dir) + "/partner_runs_in";
}

void partner_of_a_crash() {
    std::ofstream(partner_file()) << ::getpid() << '\n';
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void crashes_beside_its_partner() {
    for (int i = 0; i < 30; ++i) {
        pid_t partner = 0;
        if (std::ifstream(partner_file()) >> partner && partner == ::getpid()) {
            segfaults();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Writes long lines to standard output from a thread of its own, which no
// capture knows: while the report on standard output is JSON.
void writes_from_its_own_thread() {
    std::thread([] {
        const std::string line(300, 'w');
        for (int i = 0; i < 200; ++i) {
            std::cout << line << '\n';
            std::printf("%s\n", line.c_str());
        }
    }).join();
}

// Passes, leaving a thread that ends the process while the next test runs.
void exits_from_a_leftover_thread() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::exit(0);
    }).detach();
}

// Catches the unwinding of its own failed check, as a test that guards a
// call with catch (...) does.
void swallows_its_check() {
    try {
        HARNESS_CHECK(2 + 2 == 5);
    } catch (...) {  // NOLINT(bugprone-empty-catch): swallowing it is the point
    }
}

// What a test may rely on in both builds: the marker of a runner's child is
// not in its environment (so it can run another harness program), and its
// thread carries its name.
// SIGPIPE as the program had it when it was loaded, before any harness code
// ran: what its tests must see, the reporter's own choice for its reports
// notwithstanding.
const auto g_program_broken_pipe = []() noexcept {
    struct sigaction action{};
    ::sigaction(SIGPIPE, nullptr, &action);
    return action.sa_handler;
}();

void dies_of_a_closed_pipe() {
    struct sigaction now{};
    ::sigaction(SIGPIPE, nullptr, &now);
    HARNESS_CHECK(now.sa_handler == g_program_broken_pipe);
    if (g_program_broken_pipe != SIG_DFL) {
        return;
    }
    // What a test starts inherits it too: a writer to a closed pipe dies.
    int fds[2];
    HARNESS_CHECK(::pipe(fds) == 0);
    ::close(fds[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        [[maybe_unused]] const ssize_t written = ::write(fds[1], "x", 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    HARNESS_CHECK(::waitpid(child, &status, 0) == child);
    HARNESS_CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
}

void sees_no_child_marker() {
    HARNESS_CHECK(std::getenv("SERVICE_TEST_CHILD") == nullptr);
}

void names_its_thread() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    check_eq(std::string(name), std::string("names_its_threa"));
}

// Moves the process to HARNESS_FIXTURE_CHDIR, as a test that works in a
// folder of its own may: what the runner writes must stay where it was named.
void changes_directory() {
    const char* folder = std::getenv("HARNESS_FIXTURE_CHDIR");
    HARNESS_CHECK(folder != nullptr && ::chdir(folder) == 0);
}

// Every descriptor this process holds on something in HARNESS_FIXTURE_OUTPUT_DIR
// (the runner's report files, the log and their folders) closes when a
// program is started: a test's child must never hold the runner's files.
void sees_outputs_closed_on_exec() {
    const char* folder = std::getenv("HARNESS_FIXTURE_OUTPUT_DIR");
    HARNESS_CHECK(folder != nullptr);
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        const int fd = std::stoi(entry.path().filename().string());
        if (!error && target.starts_with(folder) && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
            kept += target + " ";
        }
    }
    check_eq(kept, std::string());
}

// Makes C stdio's standard output fully buffered and writes into it: the
// output is the test's all the same, shown with its failure.
void buffers_its_output_and_fails() {
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    HARNESS_EXPECT(false);
    std::printf("held in a buffer\n");
}

template <void (*Body)()>
TestOutcome adapt() {
    return run_body(Body);
}

constexpr TestDescriptor test(std::string_view name, TestFunction function) {
    TestDescriptor d;
    d.name = name;
    d.source_file = "crates/harness/tests/fault_table.cpp";
    d.kind = TestKind::Unit;
    d.function = function;
    return d;
}

constexpr TestDescriptor kSegfaults = test("segfaults", &adapt<segfaults>);
constexpr TestDescriptor kAborts = test("aborts", &adapt<aborts>);
constexpr TestDescriptor kExitsZero = test("exits_zero", &adapt<exits_zero>);
constexpr TestDescriptor kExits101 = test("exits_101", &adapt<exits_101>);
constexpr TestDescriptor kHangs = test("hangs", &adapt<hangs>);
constexpr TestDescriptor kGrandchild = test("grandchild_holds_pipe", &adapt<grandchild_holds_pipe>);
constexpr TestDescriptor kDaemon = test("daemon_grandchild", &adapt<daemon_grandchild>);
constexpr TestDescriptor kDaemonThenHang = test("daemon_then_hang", &adapt<daemon_then_hang>);
constexpr TestDescriptor kClosesDescriptors =
    test("closes_descriptors_then_fails", &adapt<closes_descriptors_then_fails>);
constexpr TestDescriptor kCheckInNoexcept = test("check_in_noexcept", &adapt<check_in_noexcept>);
constexpr TestDescriptor kPasses = test("passes", &adapt<passes>);
constexpr TestDescriptor kSwallows = test("swallows_its_check", &adapt<swallows_its_check>);
constexpr TestDescriptor kNoMarker = test("sees_no_child_marker", &adapt<sees_no_child_marker>);
constexpr TestDescriptor kClosedPipe = test("dies_of_a_closed_pipe", &adapt<dies_of_a_closed_pipe>);
constexpr TestDescriptor kThreadName = test("names_its_thread", &adapt<names_its_thread>);
constexpr TestDescriptor kKillsItself = test("kills_its_process", &adapt<kills_its_process>);
constexpr TestDescriptor kSignalsItself = test("signals_its_process", &adapt<signals_its_process>);
constexpr TestDescriptor kCorruptsHeap = test("corrupts_the_heap", &adapt<corrupts_the_heap>);
constexpr TestDescriptor kCrashesOnThread =
    test("crashes_on_its_own_thread", &adapt<crashes_on_its_own_thread>);
constexpr TestDescriptor kOverflowsThread =
    test("overflows_its_own_threads_stack", &adapt<overflows_its_own_threads_stack>);
// A table's name may hold any byte, a NUL too: no command line carries it.
constexpr TestDescriptor kNulInName =
    test(std::string_view("named_with_a_\0_inside", 21), &adapt<passes>);
constexpr TestDescriptor kWritesFromThread =
    test("writes_from_its_own_thread", &adapt<writes_from_its_own_thread>);
constexpr TestDescriptor kPartner = test("partner_of_a_crash", &adapt<partner_of_a_crash>);
constexpr TestDescriptor kCrashesBeside =
    test("crashes_beside_its_partner", &adapt<crashes_beside_its_partner>);
constexpr TestDescriptor kLeavesExitingThread =
    test("exits_from_a_leftover_thread", &adapt<exits_from_a_leftover_thread>);

constexpr TestDescriptor kChangesDirectory = test("changes_directory", &adapt<changes_directory>);
constexpr TestDescriptor kClosedOnExec =
    test("sees_outputs_closed_on_exec", &adapt<sees_outputs_closed_on_exec>);

constexpr TestDescriptor kBuffersOutput =
    test("buffers_its_output_and_fails", &adapt<buffers_its_output_and_fails>);

constexpr const TestDescriptor* kFaults[] = {
    &kAborts,          &kCheckInNoexcept, &kClosesDescriptors,
    &kDaemon,          &kDaemonThenHang,  &kExits101,
    &kExitsZero,       &kGrandchild,      &kHangs,
    &kThreadName,      &kPasses,          &kNoMarker,
    &kClosedPipe,      &kSegfaults,       &kSwallows,
    &kKillsItself,     &kSignalsItself,   &kCorruptsHeap,
    &kCrashesOnThread, &kOverflowsThread, &kLeavesExitingThread,
    &kPartner,         &kCrashesBeside,   &kChangesDirectory,
    &kClosedOnExec,    &kBuffersOutput,   &kWritesFromThread,
    &kNulInName,
};

constexpr TestDescriptor kTwin = test("twin", &adapt<passes>);
constexpr TestDescriptor kOtherTwin = test("twin", &adapt<checks_where_it_cannot_unwind>);
constexpr const TestDescriptor* kDuplicates[] = {&kPasses, &kTwin, &kOtherTwin};

constexpr TestDescriptor kHollow = test("hollow", nullptr);
constexpr const TestDescriptor* kHollowTable[] = {&kPasses, &kHollow};

// The tables of the pool's faults, after the faults above.

std::size_t env_number(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::stoul(value);
}

// The runner's process: this one, unless the test runs on the main thread
// of a child of its own (the isolating build).
pid_t runner_pid() {
    return ::gettid() == ::getpid() ? ::getppid() : ::getpid();
}

// The children of the runner's main thread, which adopts every orphan, and
// of them the zombies.
std::size_t runner_zombies() {
    const std::string task =
        "/proc/" + std::to_string(runner_pid()) + "/task/" + std::to_string(runner_pid());
    std::ifstream children(task + "/children");
    std::size_t zombies = 0;
    for (pid_t pid = 0; children >> pid;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto state = text.rfind(") ");
        if (state != std::string::npos && text[state + 2] == 'Z') {
            ++zombies;
        }
    }
    return zombies;
}

// The processor time the runner's main thread has used, in clock ticks.
long runner_main_thread_ticks() {
    std::ifstream stat("/proc/" + std::to_string(runner_pid()) + "/task/" +
                       std::to_string(runner_pid()) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(") ") + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3; utime and stime are 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// A test that leaves an orphan: its child starts a grandchild and ends, so
// the grandchild's parent is the runner, which then sees it die at once.
void leaves_an_orphan() {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

// An orphan that ends a while after its test, when nothing else happens.
void leaves_a_late_orphan() {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            ::usleep(100 * 1000);
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

// Runs while the late orphan ends: it must not stay a zombie.
void sees_the_late_orphan_reaped() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::size_t zombies = runner_zombies();
    for (int i = 0; i < 100 && zombies != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = runner_zombies();
    }
    check_eq(zombies, std::size_t{0});
}

// Runs after the orphans: few of them may still be zombies.
void finds_few_zombies() {
    constexpr std::size_t kAtMost = 20;
    std::size_t zombies = runner_zombies();
    // The last tests' orphans may need a moment.
    for (int i = 0; i < 100 && zombies > kAtMost; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = runner_zombies();
    }
    HARNESS_CHECK(zombies <= kAtMost);
}

void quick() {}

// Each of HARNESS_FIXTURE_TOGETHER tests of the table "together" waits,
// for up to 30 seconds, until HARNESS_FIXTURE_AT_ONCE of them (all, unless
// set) run at once: each adds a byte to the file
// HARNESS_FIXTURE_PID_DIR/together, in both builds. Then it holds on for
// HARNESS_FIXTURE_HOLD_MS, after which every test of the table must have
// started (see below). Meanwhile the runner's main thread, with only news of
// tests to handle, must have spent under a quarter of the time: not spun.
void runs_with_the_others() {
    // HARNESS_FIXTURE_AT_ONCE lowers the bar, to time many tests that hold on.
    const std::size_t expected =
        env_number("HARNESS_FIXTURE_AT_ONCE", env_number("HARNESS_FIXTURE_TOGETHER", 2));
    const auto began = std::chrono::steady_clock::now();
    const long ticks_before = runner_main_thread_ticks();
    const std::string path = std::string(std::getenv("HARNESS_FIXTURE_PID_DIR")) + "/together";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    HARNESS_CHECK(fd >= 0 && ::write(fd, "x", 1) == 1);
    ::close(fd);
    const auto arrived = [&path] {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (arrived() < expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    HARNESS_CHECK(arrived() >= expected);
    const auto hold = std::chrono::milliseconds(env_number("HARNESS_FIXTURE_HOLD_MS", 500));
    std::this_thread::sleep_for(hold);
    const long spent_ms =
        (runner_main_thread_ticks() - ticks_before) * 1000 / ::sysconf(_SC_CLK_TCK);
    const auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    HARNESS_EXPECT(spent_ms * 4 < lived.count());
    // Every test of the table ran at some time during this one's hold: none
    // waited for a thread while there was one to start. Unless
    // HARNESS_FIXTURE_ALL_STARTED=0: where threads are short.
    if (env_number("HARNESS_FIXTURE_ALL_STARTED", 1) != 0) {
        HARNESS_EXPECT(arrived() == env_number("HARNESS_FIXTURE_TOGETHER", 2));
    }
}

// A test whose worker thread, once the run has no test left for it, ends
// with a failed check: the failure of a thread that runs no test, after the
// tests ended.
void fails_once_its_thread_ends() {
    struct FailsWhenDestroyed {
        FailsWhenDestroyed() = default;
        FailsWhenDestroyed(const FailsWhenDestroyed&) = delete;
        FailsWhenDestroyed& operator=(const FailsWhenDestroyed&) = delete;
        ~FailsWhenDestroyed() { add_failure("failed after its test"); }
    };
    thread_local FailsWhenDestroyed cleanup;
    (void)&cleanup;
}

// Generated tables, built once.
class Generated {
public:
    void add(std::string name, TestFunction function) {
        names_.push_back(std::move(name));
        functions_.push_back(function);
    }
    std::span<const TestDescriptor* const> table() {
        descriptors_.reserve(names_.size());
        for (std::size_t i = 0; i < names_.size(); ++i) {
            descriptors_.push_back(test(names_[i], functions_[i]));
        }
        for (const TestDescriptor& d : descriptors_) {
            table_.push_back(&d);
        }
        return table_;
    }
    void add_numbered(std::string_view prefix, std::size_t count, TestFunction function) {
        for (std::size_t i = 0; i < count; ++i) {
            std::string number = std::to_string(i);
            add(std::string(prefix) +
                    std::string(5 - std::min<std::size_t>(5, number.size()), '0') + number,
                function);
        }
    }

private:
    std::vector<std::string> names_;
    std::vector<TestFunction> functions_;
    std::vector<TestDescriptor> descriptors_;
    std::vector<const TestDescriptor*> table_;
};

// HARNESS_FIXTURE_COUNT tests that leave an orphan each, then one that
// counts the runner's zombies; then one whose orphan ends later, beside one
// that looks for it.
std::span<const TestDescriptor* const> orphans_table() {
    static Generated generated;
    generated.add_numbered("a_orphan_", env_number("HARNESS_FIXTURE_COUNT", 300),
                           &adapt<leaves_an_orphan>);
    generated.add("b_finds_few_zombies", &adapt<finds_few_zombies>);
    generated.add("c_leaves_a_late_orphan", &adapt<leaves_a_late_orphan>);
    generated.add("d_sees_the_late_orphan_reaped", &adapt<sees_the_late_orphan_reaped>);
    return generated.table();
}

// HARNESS_FIXTURE_COUNT quick tests, then HARNESS_FIXTURE_TOGETHER that
// must all run at once.
std::span<const TestDescriptor* const> together_table() {
    static Generated generated;
    generated.add_numbered("a_quick_", env_number("HARNESS_FIXTURE_COUNT", 20), &adapt<quick>);
    generated.add_numbered("b_together_", env_number("HARNESS_FIXTURE_TOGETHER", 2),
                           &adapt<runs_with_the_others>);
    return generated.table();
}

constexpr TestDescriptor kFailsOnceItsThreadEnds =
    test("fails_once_its_thread_ends", &adapt<fails_once_its_thread_ends>);
constexpr const TestDescriptor* kStrays[] = {&kFailsOnceItsThreadEnds, &kPasses};

// With HARNESS_FIXTURE_ADDRESS_ROOM_MB, the process may map only that much
// more memory than it has now: room for a few threads' stacks at most.
void limit_address_space() {
    const std::size_t room = env_number("HARNESS_FIXTURE_ADDRESS_ROOM_MB", 0);
    if (room == 0) {
        return;
    }
    std::ifstream status("/proc/self/status");
    std::size_t size_kb = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            size_kb = std::stoul(line.substr(7));
        }
    }
    const rlim_t limit = (size_kb + room * 1024) * 1024;
    const rlimit both{.rlim_cur = limit, .rlim_max = limit};
    ::setrlimit(RLIMIT_AS, &both);
}

}  // namespace

std::span<const TestDescriptor* const> fault_table(std::string_view which) {
    limit_address_space();
    if (which == "faults") {
        return kFaults;
    }
    if (which == "duplicates") {
        return kDuplicates;
    }
    if (which == "hollow") {
        return kHollowTable;
    }
    if (which == "orphans") {
        return orphans_table();
    }
    if (which == "together") {
        return together_table();
    }
    if (which == "strays") {
        return kStrays;
    }
    return {};
}

}  // namespace harness::testing
