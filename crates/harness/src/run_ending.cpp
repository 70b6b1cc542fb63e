#include "run_ending.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string_view>

#include "capture.hpp"
#include "descendants.hpp"

namespace harness::detail {
namespace {

// The process is in whatever state the test left it in: if finishing
// the report hangs, end with the status the report would have had.
void give_up_after(std::chrono::seconds patience) {
    struct sigaction action{};
    action.sa_handler = [](int) {
        constexpr std::string_view kGaveUp =
            "error: the report could not be finished after the process was ended\n";
        (void)!::write(STDERR_FILENO, kGaveUp.data(), kGaveUp.size());
        ::_exit(kFailureExitStatus);
    };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(static_cast<unsigned>(patience.count()));
}

}  // namespace

void ReportOnEnding::end_under_tests(const TestDescriptor* culprit, const std::string& line,
                                     const std::string& failure) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) {
            ::pause();  // the first thread to end the process finishes the report
        }
    }
    give_up_after(std::chrono::seconds(20));
    // Whatever this thread writes now belongs to the runner, not a test.
    const std::string captured = captured_so_far();
    set_thread_capture(nullptr);
    std::cout.flush();
    std::cerr << "error: " << line << '\n' << std::flush;
    if (events_.seize(std::chrono::seconds(2))) {
        for (const TestDescriptor* test : running_tests()) {
            TestResult result;
            result.status = Status::Failed;
            if (test == culprit) {
                result.output = captured;
                result.failure_message = failure;
            } else {
                result.failure_message = "the test did not finish, because " + line;
            }
            result.output += "note: " + result.failure_message;
            events_.test_died(*test, result);
        }
        events_.finish_seized(std::chrono::steady_clock::now() - start_);
        (void)finish(outputs_, &events_, "writing the report", kFailureExitStatus);
    }
    end_descendants();
    ::_exit(kFailureExitStatus);
}

}  // namespace harness::detail
