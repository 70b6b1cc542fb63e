#include "fault_table.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
constexpr TestDescriptor kThreadName = test("names_its_thread", &adapt<names_its_thread>);
constexpr TestDescriptor kKillsItself = test("kills_its_process", &adapt<kills_its_process>);
constexpr TestDescriptor kSignalsItself = test("signals_its_process", &adapt<signals_its_process>);
constexpr TestDescriptor kCorruptsHeap = test("corrupts_the_heap", &adapt<corrupts_the_heap>);
constexpr TestDescriptor kCrashesOnThread =
    test("crashes_on_its_own_thread", &adapt<crashes_on_its_own_thread>);
constexpr TestDescriptor kOverflowsThread =
    test("overflows_its_own_threads_stack", &adapt<overflows_its_own_threads_stack>);
constexpr TestDescriptor kPartner = test("partner_of_a_crash", &adapt<partner_of_a_crash>);
constexpr TestDescriptor kCrashesBeside =
    test("crashes_beside_its_partner", &adapt<crashes_beside_its_partner>);
constexpr TestDescriptor kLeavesExitingThread =
    test("exits_from_a_leftover_thread", &adapt<exits_from_a_leftover_thread>);

constexpr TestDescriptor kChangesDirectory = test("changes_directory", &adapt<changes_directory>);
constexpr TestDescriptor kClosedOnExec =
    test("sees_outputs_closed_on_exec", &adapt<sees_outputs_closed_on_exec>);

constexpr const TestDescriptor* kFaults[] = {
    &kAborts,
    &kCheckInNoexcept,
    &kClosesDescriptors,
    &kDaemon,
    &kDaemonThenHang,
    &kExits101,
    &kExitsZero,
    &kGrandchild,
    &kHangs,
    &kThreadName,
    &kPasses,
    &kNoMarker,
    &kSegfaults,
    &kSwallows,
    &kKillsItself,
    &kSignalsItself,
    &kCorruptsHeap,
    &kCrashesOnThread,
    &kOverflowsThread,
    &kLeavesExitingThread,
    &kPartner,
    &kCrashesBeside,
    &kChangesDirectory,
    &kClosedOnExec,
};

constexpr TestDescriptor kTwin = test("twin", &adapt<passes>);
constexpr TestDescriptor kOtherTwin = test("twin", &adapt<checks_where_it_cannot_unwind>);
constexpr const TestDescriptor* kDuplicates[] = {&kPasses, &kTwin, &kOtherTwin};

constexpr TestDescriptor kHollow = test("hollow", nullptr);
constexpr const TestDescriptor* kHollowTable[] = {&kPasses, &kHollow};

}  // namespace

std::span<const TestDescriptor* const> fault_table(std::string_view which) {
    if (which == "faults") {
        return kFaults;
    }
    if (which == "duplicates") {
        return kDuplicates;
    }
    if (which == "hollow") {
        return kHollowTable;
    }
    return {};
}

}  // namespace harness::testing
