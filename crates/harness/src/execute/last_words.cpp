/*
 * Hands a test's failure to a callback when std::terminate is about to end the process. A
 * per-thread slot says whether the thread runs a test: with one, on_terminate works out the cause,
 * passes it on and exits; without one, it defers to the handler that was there before.
 */
#include "execute/last_words.hpp"

#include <atomic>
#include <exception>
#include <string>

#include "execute/failure.hpp"
#include "process/ending.hpp"

namespace harness::detail {
namespace {

// Tested for presence, not value, so slot 0 is a running test like any other.
thread_local std::optional<std::size_t> t_slot;
std::atomic<LastWords> g_last_words{nullptr};
std::terminate_handler g_previous_terminate = nullptr;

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
    if (!t_slot) {
        if (g_previous_terminate != nullptr) {
            g_previous_terminate();
        }
        abort_process();
    }
    say_last_words(why_terminated());
    end_process_now(kFailureExitStatus);
}

}  // namespace

void set_thread_test_slot(std::optional<std::size_t> slot) {
    t_slot = slot;
}

void install_executor_guards(LastWords last_words) {
    g_last_words.store(last_words);
    // The static makes the swap happen once, though each call replaces the callback. A second swap
    // would save on_terminate as its own predecessor, and it would then call itself without end.
    static const bool installed = [] {
        g_previous_terminate = std::set_terminate(on_terminate);
        return true;
    }();
    (void)installed;
}

void say_last_words(std::string_view failure) {
    const LastWords last_words = g_last_words.load();
    if (t_slot && last_words != nullptr) {
        last_words(*t_slot, failure);
    }
}

void forget_running_tests() {
    // The terminate handler stays installed; the empty slot is what sends it to the previous one.
    t_slot = std::nullopt;
    g_last_words.store(nullptr);
}

}  // namespace harness::detail
