#include "guard.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "capture.hpp"
#include "failure.hpp"
#include "fd_stream.hpp"
#include "isolate.hpp"
#include "text.hpp"

namespace harness::detail {
namespace {

constexpr int kRunEndedStatus = 101;

// The test of every marked thread, one line of the cache each, so workers
// never write a line another reads as often. Read by the guards, on
// whichever thread ends the process.
struct alignas(64) Slot {
    std::atomic<const TestDescriptor*> test{nullptr};
    std::atomic<bool> taken{false};
};
std::array<Slot, RunningTestMark::kMarkedThreads> g_running{};
thread_local const TestDescriptor* t_running = nullptr;
thread_local ThreadSink* t_sink_of_test = nullptr;

// A thread keeps the slot it first took until it ends.
struct SlotOfThread {
    int index = -1;
    SlotOfThread() {
        for (int i = 0; i < RunningTestMark::kMarkedThreads; ++i) {
            bool free = false;
            if (g_running[static_cast<std::size_t>(i)].taken.compare_exchange_strong(free, true)) {
                index = i;
                return;
            }
        }
    }
    ~SlotOfThread() {
        if (index >= 0) {
            g_running[static_cast<std::size_t>(index)].taken.store(false);
        }
    }
    SlotOfThread(const SlotOfThread&) = delete;
    SlotOfThread& operator=(const SlotOfThread&) = delete;
};

// Where a fatal signal's handler runs on a thread that runs tests: a stack
// overflow leaves no room on the thread's own stack, and the handler then
// finishes the whole report.
class AlternateStack {
public:
    AlternateStack() {
        void* memory =
            ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSize;
        if (::sigaltstack(&stack, nullptr) == 0) {
            memory_ = memory;
        } else {
            ::munmap(memory, kSize);
        }
    }
    ~AlternateStack() {
        if (memory_ != nullptr) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            ::munmap(memory_, kSize);
        }
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    static constexpr std::size_t kSize = std::size_t{512} << 10;
    void* memory_ = nullptr;
};

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<RunEnding*> g_ending{nullptr};
std::atomic<bool> g_fatal_signals_guarded{false};
pthread_t g_main_thread{};
std::atomic<int> g_child_message_fd{-1};
std::terminate_handler g_previous_terminate = nullptr;

// Writes to standard error without the C++ streams, which may be routed to a
// capture buffer or be in the middle of a write on another thread.
void write_error(std::string_view text) {
    (void)write_fully(STDERR_FILENO, text);
}

// "the test 'a'" for the calling thread's test, else "the tests 'a', 'b'"
// for every marked one; empty when no test runs.
std::string naming_running_tests() {
    std::vector<const TestDescriptor*> tests = running_tests();
    if (t_running != nullptr) {
        tests.resize(1);
    }
    std::string names;
    for (const TestDescriptor* test : tests) {
        names += names.empty() ? "" : ", ";
        names += "'" + std::string(test->name) + "'";
    }
    if (names.empty()) {
        return names;
    }
    return (tests.size() == 1 ? "the test " : "the tests ") + names;
}

// The process ends under running tests: the run finishes its report if it
// can (never on the main thread, whose report it would break into), else
// standard error says why and the process ends with 101. A signal that is
// not reported ends the process as it would have without the guard.
[[noreturn]] void end_under_tests(const std::string& line, const std::string& failure, int signal) {
    RunEnding* ending = g_ending.load();
    if (ending != nullptr && !::pthread_equal(::pthread_self(), g_main_thread)) {
        ending->end_under_tests(t_running, line, failure);
    }
    write_error("error: " + line + "\n");
    if (signal != 0) {
        std::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    ::_exit(kRunEndedStatus);
}

void on_process_exit(int status, void* /*unused*/) {
    const std::string names = naming_running_tests();
    if (names.empty()) {
        return;
    }
    const std::string why =
        "ended the process with exit status " + std::to_string(status) + " before completing";
    end_under_tests(names + " " + why, "the test " + why, 0);
}

void on_quick_exit() {
    const std::string names = naming_running_tests();
    if (!names.empty()) {
        end_under_tests(names + " ended the process with quick_exit before completing",
                        "the test ended the process with quick_exit before completing", 0);
    }
}

void on_fatal_signal(int signal, siginfo_t* /*info*/, void* /*context*/) {
    const std::string names = naming_running_tests();
    if (names.empty()) {
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const std::string why = "crashed the process: " + describe_signal(signal);
    end_under_tests(names + " " + why, "the test " + why, signal);
}

// What was being thrown when std::terminate was called.
std::string why_terminated() {
    try {
        if (const std::exception_ptr thrown = std::current_exception()) {
            std::rethrow_exception(thrown);
        }
    } catch (const CheckFailed& failed) {
        return failed.message;
    } catch (const std::exception& error) {
        return std::string("uncaught exception: ") + error.what();
    } catch (...) {
        return "uncaught exception of an unknown type";
    }
    // The compiler may end a noexcept function without catching what it
    // stopped; a failed check on its way out has left its message.
    if (!failure_in_flight().empty()) {
        return failure_in_flight();
    }
    return "std::terminate was called";
}

[[noreturn]] void on_terminate() {
    const int message_fd = g_child_message_fd.load();
    const std::string names = naming_running_tests();
    if (names.empty() && message_fd < 0) {
        (g_previous_terminate != nullptr ? g_previous_terminate : std::abort)();
        std::abort();
    }
    const std::string why = why_terminated();
    if (message_fd >= 0) {
        report_completion(message_fd, false, why);
        std::_Exit(kFailedCheckExitStatus);
    }
    const std::string unwinding =
        "ended the process: a failure could not unwind to the harness (is there a noexcept "
        "function between the test and its failure?):\n";
    end_under_tests(names + " " + unwinding + why, why, 0);
}

void install_terminate_guard() {
    static const bool installed = [] {
        g_previous_terminate = std::set_terminate(on_terminate);
        return true;
    }();
    (void)installed;
}

void install_fatal_signal_guards() {
    struct sigaction action{};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    g_fatal_signals_guarded.store(true);
}

}  // namespace

RunningTestMark::RunningTestMark(const TestDescriptor& test, ThreadSink* sink) {
    thread_local const SlotOfThread slot;
    if (g_fatal_signals_guarded.load(std::memory_order_relaxed)) {
        thread_local const AlternateStack stack;
    }
    slot_ = slot.index;
    t_running = &test;
    t_sink_of_test = sink;
    if (slot_ >= 0) {
        g_running[static_cast<std::size_t>(slot_)].test.store(&test, std::memory_order_release);
    }
}

RunningTestMark::~RunningTestMark() {
    if (slot_ >= 0) {
        g_running[static_cast<std::size_t>(slot_)].test.store(nullptr, std::memory_order_release);
    }
    t_running = nullptr;
    t_sink_of_test = nullptr;
}

std::vector<const TestDescriptor*> running_tests() {
    std::vector<const TestDescriptor*> tests;
    if (t_running != nullptr) {
        tests.push_back(t_running);
    }
    for (const Slot& slot : g_running) {
        const TestDescriptor* test = slot.test.load(std::memory_order_acquire);
        if (test != nullptr && test != t_running) {
            tests.push_back(test);
        }
    }
    return tests;
}

std::string captured_so_far() {
    return t_sink_of_test != nullptr ? t_sink_of_test->take() : std::string();
}

void install_run_guards() {
    static const bool installed = [] {
        g_main_thread = ::pthread_self();
        ::on_exit(on_process_exit, nullptr);
        std::at_quick_exit(on_quick_exit);
        install_fatal_signal_guards();
        return true;
    }();
    (void)installed;
    install_terminate_guard();
}

void set_run_ending(RunEnding* ending) {
    g_ending.store(ending);
}

void forget_running_tests() {
    g_ending.store(nullptr);
    g_child_message_fd.store(-1);
    for (Slot& slot : g_running) {
        slot.test.store(nullptr);
    }
    t_running = nullptr;
    t_sink_of_test = nullptr;
}

void install_child_guards(int message_fd) {
    g_child_message_fd.store(message_fd);
    install_terminate_guard();
}

}  // namespace harness::detail
