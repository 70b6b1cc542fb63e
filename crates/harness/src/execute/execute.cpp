/*
 * Runs one test on the calling thread and builds its result from three steps: the guarded call,
 * the clock reading and the verdict. run_recorded turns each way the function can end into an
 * optional message, and the TestRecord around it turns that message into the TestEnding that
 * give_verdict judges.
 */
#include "execute/execute.hpp"

#include <chrono>
#include <exception>
#include <iostream>

#include "capture/capture.hpp"
#include "execute/failure.hpp"
#include "execute/verdict.hpp"

namespace harness::detail {
namespace {

// Points the calling thread's failure reports and routed output at one test
// for as long as it runs.
class RunningTest {
public:
    RunningTest(const TestDescriptor& test, ThreadSink* sink) {
        set_current_test_name(test.name);
        set_thread_sink(sink);
    }
    ~RunningTest() {
        set_thread_sink(nullptr);
        set_current_test_name("<unnamed>");
    }
    RunningTest(const RunningTest&) = delete;
    RunningTest& operator=(const RunningTest&) = delete;
};

std::optional<std::string> run_recorded(const TestDescriptor& test) {
    // A check the test swallowed left its message; it is no longer in flight.
    set_failure_in_flight({});
    try {
        TestOutcome outcome = test.function();
        if (!outcome) {
            write_failure_report(outcome.error(), nullptr);
            return std::move(outcome.error());
        }
        return std::nullopt;
    } catch (CheckFailed& failed) {
        // The unwinding ended here. A message left behind would be taken as the cause of a later
        // std::terminate on this thread.
        set_failure_in_flight({});
        return std::move(failed.message);
    } catch (const SkipRequested&) {
        // Returns the same as a completed test; the skip itself can reach the ending only through
        // record.finish.
        return std::nullopt;
    } catch (const std::exception& error) {
        std::string message = "uncaught exception: ";
        message += error.what();
        write_failure_report(message, nullptr);
        return message;
    } catch (...) {
        std::string message = "uncaught exception of an unknown type";
        write_failure_report(message, nullptr);
        return message;
    }
}

}  // namespace

TestEnding run_test_function(const TestDescriptor& test) {
    // Must exist before the test function starts and outlive it, since finish closes it with the
    // outcome.
    TestRecord record;
    return record.finish(run_recorded(test));
}

TestResult execute_test(const TestDescriptor& test, ThreadSink* sink,
                        std::chrono::steady_clock::time_point start) {
    TestResult result;
    TestEnding failure;
    {
        RunningTest running(test, sink);
        failure = run_test_function(test);
    }
    // Read before the sink is ended and the verdict given, so neither counts towards the test's
    // time.
    result.duration = std::chrono::steady_clock::now() - start;
    if (sink != nullptr) {
        // The guard's scope has closed, so this thread no longer writes to the sink when it is
        // ended.
        sink->end();
    } else {
        std::cout.flush();
    }
    give_verdict(test, std::move(failure), result);
    return result;
}

}  // namespace harness::detail
