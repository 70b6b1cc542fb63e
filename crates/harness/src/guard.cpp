#include "guard.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "isolate.hpp"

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

std::atomic<int> g_child_message_fd{-1};
std::terminate_handler g_previous_terminate = nullptr;

// Writes to standard error without the C++ streams, which may be routed to a
// capture buffer or be in the middle of a write on another thread.
void write_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// "'a'" for the calling thread's test, else "'a', 'b'" for every marked
// one; empty when no test runs.
std::string running_tests() {
    const auto quoted = [](const TestDescriptor* test) {
        return "'" + std::string(test->name) + "'";
    };
    if (t_running != nullptr) {
        return quoted(t_running);
    }
    std::string names;
    for (const Slot& slot : g_running) {
        if (const TestDescriptor* test = slot.test.load(std::memory_order_acquire)) {
            names += names.empty() ? "" : ", ";
            names += quoted(test);
        }
    }
    return names;
}

std::string_view test_word(const std::string& names) {
    return names.find(", ") == std::string::npos ? "the test " : "the tests ";
}

void on_process_exit(int status, void* /*unused*/) {
    const std::string names = running_tests();
    if (names.empty()) {
        return;
    }
    write_error("error: " + std::string(test_word(names)) + names +
                " ended the process with exit status " + std::to_string(status) +
                " before completing\n");
    ::_exit(kRunEndedStatus);
}

void on_quick_exit() {
    const std::string names = running_tests();
    if (!names.empty()) {
        write_error("error: " + std::string(test_word(names)) + names +
                    " ended the process with quick_exit before completing\n");
        ::_exit(kRunEndedStatus);
    }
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
    const std::string names = running_tests();
    if (names.empty() && message_fd < 0) {
        (g_previous_terminate != nullptr ? g_previous_terminate : std::abort)();
        std::abort();
    }
    const std::string why = why_terminated();
    if (message_fd >= 0) {
        report_completion(message_fd, false, why);
        std::_Exit(kFailedCheckExitStatus);
    }
    write_error("error: " + std::string(test_word(names)) + names +
                " ended the process: a failure could not unwind to the harness (is there a "
                "noexcept function between the test and its failure?):\n" +
                why + "\n");
    ::_exit(kRunEndedStatus);
}

void install_terminate_guard() {
    static const bool installed = [] {
        g_previous_terminate = std::set_terminate(on_terminate);
        return true;
    }();
    (void)installed;
}

}  // namespace

RunningTestMark::RunningTestMark(const TestDescriptor& test) {
    thread_local const SlotOfThread slot;
    slot_ = slot.index;
    t_running = &test;
    if (slot_ >= 0) {
        g_running[static_cast<std::size_t>(slot_)].test.store(&test, std::memory_order_release);
    }
}

RunningTestMark::~RunningTestMark() {
    if (slot_ >= 0) {
        g_running[static_cast<std::size_t>(slot_)].test.store(nullptr, std::memory_order_release);
    }
    t_running = nullptr;
}

void install_run_guards() {
    static const bool installed = [] {
        ::on_exit(on_process_exit, nullptr);
        std::at_quick_exit(on_quick_exit);
        return true;
    }();
    (void)installed;
    install_terminate_guard();
}

void install_child_guards(int message_fd) {
    g_child_message_fd.store(message_fd);
    install_terminate_guard();
}

}  // namespace harness::detail
