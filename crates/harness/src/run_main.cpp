// The harness run: from the process arguments to the exit status.

#include "run_main.hpp"

#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <harness/harness.hpp>

#include "capture.hpp"
#include "failure.hpp"
#include "fd_stream.hpp"
#include "isolate.hpp"
#include "options.hpp"
#include "plan.hpp"
#include "report.hpp"
#include "runner.hpp"
#include "time_limits.hpp"

namespace harness {
namespace {

using namespace detail;

constexpr int kFailureExitStatus = 101;

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

[[noreturn]] void exit_with_error(std::string_view message) {
    std::string line = "error: ";
    line += message;
    line += '\n';
    std::cout.flush();
    std::cerr << line << std::flush;
    std::exit(kFailureExitStatus);
}

std::string describe_errno(int error) {
    return std::strerror(error);
}

// The processors this process may run on, which can be fewer than the
// machine has.
std::size_t available_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

std::size_t worker_threads(const Options& options) {
    if (options.test_threads) {
        return *options.test_threads;
    }
    if (const auto value = env("SERVICE_TEST_THREADS")) {
        std::size_t count = 0;
        bool valid = !value->empty();
        for (const char c : *value) {
            valid = valid && c >= '0' && c <= '9' && count < (SIZE_MAX - 9) / 10;
            count = count * 10 + static_cast<std::size_t>(c - '0');
        }
        if (!valid || count == 0) {
            exit_with_error("SERVICE_TEST_THREADS must be a positive integer (was " +
                            std::string(*value) + ")");
        }
        return count;
    }
    return available_processors();
}

// Collects the run for the summary and the closing sections, and keeps the
// plain log when one was asked for.
class ReportingObserver final : public RunObserver {
public:
    ReportingObserver(Reporter& reporter, std::ostream& out, std::ofstream* log,
                      const Options& options, std::chrono::milliseconds long_running_notice)
        : reporter_(reporter),
          out_(out),
          log_(log),
          keep_successes_(options.show_output),
          long_running_notice_(long_running_notice) {}

    void test_started(const PlannedTest& planned) override { reporter_.test_start(*planned.test); }

    void test_running_long(const PlannedTest& planned) override {
        reporter_.test_running_long(*planned.test, long_running_notice_);
    }

    void test_finished(const PlannedTest& planned, TestResult result) override {
        reporter_.test_result(*planned.test, result);
        Counts& counts = record_.counts;
        std::string_view word;
        switch (result.status) {
            case Status::Passed:
                ++counts.passed;
                word = "ok";
                if (keep_successes_) {
                    record_.successes.push_back({planned.test, std::move(result.output)});
                }
                break;
            case Status::Failed:
                ++counts.failed;
                word = "failed";
                record_.failures.push_back({planned.test, std::move(result.output)});
                break;
            case Status::Ignored:
                ++counts.ignored;
                word = "ignored";
                break;
        }
        if (log_ != nullptr) {
            *log_ << word << ' ' << planned.test->name << '\n';
        }
    }

    void flush() override { out_.flush(); }

    // A report nobody can read is not worth running more tests for.
    bool stop_requested() override { return out_.fail(); }

    RunRecord& record() { return record_; }

private:
    Reporter& reporter_;
    std::ostream& out_;
    std::ofstream* log_;
    const bool keep_successes_;
    const std::chrono::milliseconds long_running_notice_;
    RunRecord record_;
};

// The time limits of --report-time and --ensure-time; the environment is
// read only when one of them asks for it.
TimeLimits time_limits(const Options& options) {
    if (!options.report_time && !options.ensure_time) {
        return {};
    }
    auto from_env =
        time_limits_from([](std::string_view name) { return env(std::string(name).c_str()); });
    if (!from_env) {
        exit_with_error(from_env.error());
    }
    return *from_env;
}

ReporterSettings report_settings(const Options& options, const RunSettings& run,
                                 const TimeLimits& limits, std::string_view program) {
    ReporterSettings report;
    report.format = options.format;
    report.multithreaded = run.threads > 1;
    report.show_output = options.show_output;
    report.report_time = options.report_time;
    report.limits = limits;
    report.suite_name = program.substr(program.rfind('/') + 1);
    switch (options.color) {
        case ColorChoice::Auto:
            report.color = ::isatty(STDOUT_FILENO) == 1 && run.threads == 1;
            break;
        case ColorChoice::Always:
            report.color = true;
            break;
        case ColorChoice::Never:
            report.color = false;
            break;
    }
    return report;
}

// The child side of an isolated run: the one test its exact filter names.
[[noreturn]] void run_child(std::span<const TestDescriptor* const> tests, const Options& options,
                            std::string_view message_fd) {
    int fd = -1;
    if (message_fd.size() == 1 && message_fd[0] >= '3' && message_fd[0] <= '9') {
        fd = message_fd[0] - '0';
    }
    for (const TestDescriptor* test : tests) {
        if (fd >= 0 && options.filters.size() == 1 && test->name == options.filters.front()) {
            run_as_child(*test, fd);
        }
    }
    exit_with_error(std::string(kChildVariable) + " is set, but this is not a test's process");
}

void check_written(const FdStreamBuf& buffer, std::string_view what) {
    if (buffer.error() != 0) {
        exit_with_error("io error when " + std::string(what) + ": " +
                        describe_errno(buffer.error()));
    }
}

}  // namespace

}  // namespace harness

namespace harness::detail {

int run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
             const Settings& settings, const BuildOptions& build) {
    // A closed pipe must show up as a failed write, not end the process
    // before the exit status says the report was lost.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const bool unstable_permitted = build.permit_unstable || env("SERVICE_TEST_UNSTABLE") == "1";
    auto parsed = parse_options(args, unstable_permitted);
    if (!parsed) {
        exit_with_error(parsed.error());
    }
    const Options& options = *parsed;

    if (build.isolate) {
        if (const auto child = env(kChildVariable.data())) {
            run_child(tests, options, *child);
        }
    }

    std::cout.flush();
    FdStreamBuf out_buffer(STDOUT_FILENO);
    std::ostream out(&out_buffer);

    if (options.help) {
        out << help_text(program);
        out.flush();
        check_written(out_buffer, "writing the help");
        return 0;
    }

    std::optional<std::ofstream> log;
    if (options.logfile) {
        std::cerr << "warning: `--logfile` is deprecated\n";
        log.emplace(*options.logfile, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!log->is_open()) {
            exit_with_error("cannot open the log file " + *options.logfile + ": " +
                            describe_errno(errno));
        }
    }
    const auto check_log = [&] {
        if (log && !log->flush()) {
            exit_with_error("io error when writing the log file " + *options.logfile);
        }
    };

    std::optional<std::uint64_t> shuffle_seed = options.shuffle_seed;
    if (options.shuffle && !shuffle_seed) {
        std::random_device entropy;
        shuffle_seed = (std::uint64_t{entropy()} << 32) | entropy();
    }
    const Plan plan = plan_tests(tests, options, shuffle_seed);

    if (options.list) {
        ReporterSettings list_settings;
        list_settings.format = options.format;
        const auto reporter = make_reporter(out, list_settings);
        for (const PlannedTest& planned : plan.tests) {
            reporter->list_test(*planned.test);
            if (log) {
                *log << "test " << planned.test->name << '\n';
            }
        }
        reporter->list_finish(plan.tests.size());
        out.flush();
        check_written(out_buffer, "listing tests");
        check_log();
        return 0;
    }

    RunSettings run;
    run.threads = worker_threads(options);
    run.capture = !options.no_capture && env("SERVICE_TEST_NOCAPTURE").value_or("0") == "0";
    run.run_tests = options.run_tests;
    run.fail_fast = options.fail_fast;
    run.long_running_notice = settings.long_running_notice;
    run.isolate = build.isolate && !options.force_run_in_process;
    set_end_process_on_failure(build.isolate && options.force_run_in_process);

    const TimeLimits limits = time_limits(options);
    if (options.ensure_time) {
        run.enforced_limits = limits;
    }
    const auto reporter = make_reporter(out, report_settings(options, run, limits, program));

    reporter->run_start(plan.tests.size(), shuffle_seed);
    const auto start = std::chrono::steady_clock::now();
    ReportingObserver observer(*reporter, out, log ? &*log : nullptr, options,
                               settings.long_running_notice);
    {
        std::optional<CaptureScope> capture;
        if (run.capture) {
            capture.emplace();
        }
        run_tests(plan.tests, run, observer);
    }
    RunRecord& record = observer.record();
    record.elapsed = std::chrono::steady_clock::now() - start;
    record.counts.filtered_out = plan.filtered_out;
    reporter->run_finish(record);
    out.flush();
    check_written(out_buffer, "writing the report");
    check_log();
    if (record.counts.failed != 0) {
        std::exit(kFailureExitStatus);
    }
    return 0;
}

}  // namespace harness::detail
