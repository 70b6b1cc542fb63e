// The harness run: from the process arguments to the exit status.

#include "run_main.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "descendants.hpp"
#include "event_stream.hpp"
#include "failure.hpp"
#include "guard.hpp"
#include "isolate.hpp"
#include "options.hpp"
#include "output.hpp"
#include "plan.hpp"
#include "report_file.hpp"
#include "reporter.hpp"
#include "runner.hpp"
#include "text.hpp"

namespace harness::detail {
namespace {

constexpr int kFailureExitStatus = 101;

// A standard descriptor closed at start would be handed to the next file the
// harness opens: the log, or a child's pipe, would then receive the report.
// Each closed one is held by /dev/null opened for reading, on which a write
// fails with EBADF, so a closed standard output stays a write error.
void hold_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
}

int report_error(std::string_view message) {
    std::string line = "error: ";
    line += message;
    line += '\n';
    std::cout.flush();
    std::cerr << line << std::flush;
    return kFailureExitStatus;
}

// Where the listeners write: the report on standard output, and the log
// when one was asked for.
struct Outputs {
    std::unique_ptr<Output> report;
    std::unique_ptr<Output> log;
    std::string log_path;
    std::string premature_exit_file;  // empty: none
};

std::expected<Outputs, std::string> open_outputs(const RunConfig& config) {
    Outputs outputs;
    std::cout.flush();
    outputs.report = Output::standard_output();
    if (config.logfile) {
        auto log = Output::create_file(*config.logfile);
        if (!log) {
            return std::unexpected("cannot open the log file " + *config.logfile + ": " +
                                   describe_errno(log.error()));
        }
        outputs.log = std::move(*log);
        outputs.log_path = *config.logfile;
    }
    return outputs;
}

std::expected<std::vector<std::unique_ptr<Listener>>, std::string> make_listeners(
    const RunConfig& config, Outputs& outputs) {
    std::vector<std::unique_ptr<Listener>> listeners;
    listeners.push_back(make_reporter(outputs.report->stream(), config.report));
    if (outputs.log) {
        listeners.push_back(make_log_listener(outputs.log->stream()));
    }
    for (const ReportFile& file : config.report_files) {
        auto listener = open_report_file(file, config.report);
        if (!listener) {
            return std::unexpected(std::move(listener.error()));
        }
        listeners.push_back(std::move(*listener));
    }
    return listeners;
}

// Writes out every output; a write that failed makes the status 101.
// Only a report written out whole removes the premature-exit file.
int finish(Outputs& outputs, EventStream* events, std::string_view what, int status) {
    if (const auto error = outputs.report->finish(what)) {
        return report_error(*error);
    }
    if (events != nullptr) {
        if (const auto error = events->close_outputs()) {
            return report_error(*error);
        }
    }
    if (outputs.log) {
        if (const auto error = outputs.log->finish("writing the log file " + outputs.log_path)) {
            return report_error(*error);
        }
    }
    if (!outputs.premature_exit_file.empty() &&
        ::unlink(outputs.premature_exit_file.c_str()) != 0 && errno != ENOENT) {
        return report_error("cannot remove " + outputs.premature_exit_file + ": " +
                            describe_errno(errno));
    }
    return status;
}

// Creates `path` if it does not exist, and sets its time to now.
std::expected<void, std::string> touch(const std::string& path, std::string_view variable) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::futimens(fd, nullptr) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return std::unexpected("cannot create " + path + " (" + std::string(variable) +
                               "): " + describe_errno(error));
    }
    ::close(fd);
    return {};
}

// What a test engine that runs this program looks for at start: that the
// runner knows sharding, and a file that stays if the runner dies.
std::expected<void, std::string> mark_start(const RunConfig& config, Outputs& outputs) {
    if (config.shard_status_file) {
        if (auto touched = touch(*config.shard_status_file, "TEST_SHARD_STATUS_FILE"); !touched) {
            return touched;
        }
    }
    if (config.premature_exit_file) {
        if (auto touched = touch(*config.premature_exit_file, "TEST_PREMATURE_EXIT_FILE");
            !touched) {
            return touched;
        }
        outputs.premature_exit_file = *config.premature_exit_file;
    }
    return {};
}

// Finishes the report when the process ends under its tests: the tests
// running then fail, the one that ended it with why, and the report, the
// report files and the log are written out before the process ends with 101.
class ReportOnEnding final : public RunEnding {
public:
    ReportOnEnding(EventStream& events, Outputs& outputs,
                   std::chrono::steady_clock::time_point start)
        : events_(events), outputs_(outputs), start_(start) {}

    [[noreturn]] void end_under_tests(const TestDescriptor* culprit, const std::string& line,
                                      const std::string& failure) override {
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

private:
    // The process is in whatever state the test left it in: if finishing
    // the report hangs, end with the status the report would have had.
    static void give_up_after(std::chrono::seconds patience) {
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

    EventStream& events_;
    Outputs& outputs_;
    const std::chrono::steady_clock::time_point start_;
};

int write_help(const RunConfig& config) {
    Outputs outputs{.report = Output::standard_output(),
                    .log = nullptr,
                    .log_path = {},
                    .premature_exit_file = {}};
    outputs.report->stream() << help_text(config.program);
    return finish(outputs, nullptr, "writing the help", 0);
}

// Lists or runs the selected tests, and reports.
int list_or_run(std::span<const TestDescriptor* const> tests, const RunConfig& config) {
    if (const auto valid = validate_table(tests); !valid) {
        return report_error(valid.error());
    }
    auto outputs = open_outputs(config);
    if (!outputs) {
        return report_error(outputs.error());
    }
    if (const auto marked = mark_start(config, *outputs); !marked) {
        return report_error(marked.error());
    }
    const Plan plan = plan_tests(tests, config.selection);
    auto listeners = make_listeners(config, *outputs);
    if (!listeners) {
        return report_error(listeners.error());
    }
    EventStream events(std::move(*listeners), config.report.show_output,
                       config.run.long_running_notice);
    if (config.action == Action::List) {
        events.list(plan);
        return finish(*outputs, &events, "listing tests", 0);
    }

    set_end_process_on_failure(config.end_process_on_failure);
    install_run_guards();
    watch_descendants();
    events.run_start(plan, config.selection.shuffle_seed);
    const auto start = std::chrono::steady_clock::now();
    {
        std::optional<CaptureScope> capture;
        if (config.run.capture) {
            capture.emplace();
        }
        ReportOnEnding on_ending(events, *outputs, start);
        set_run_ending(&on_ending);
        run_tests(plan.tests, config.run, events);
        set_run_ending(nullptr);
    }
    end_descendants();
    const RunRecord& record = events.run_finish(std::chrono::steady_clock::now() - start);
    return finish(*outputs, &events, "writing the report",
                  record.counts.failed != 0 ? kFailureExitStatus : 0);
}

}  // namespace

Exit run_main(int argc, char** argv, std::span<const TestDescriptor* const> tests,
              const Settings& settings, const BuildOptions& build) {
    // A closed pipe must show up as a failed write, not end the process
    // before the exit status says the report was lost.
    std::signal(SIGPIPE, SIG_IGN);
    hold_closed_standard_descriptors();

    const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const Host host = system_host();
    auto options = parse_options(args, unstable_permitted(build, host));
    if (!options) {
        return {.status = report_error(options.error())};
    }
    if (options->logfile && !options->help) {
        std::cerr << "warning: `--logfile` is deprecated\n";
    }
    const auto config = resolve(std::move(*options), program, host, build, settings);
    if (!config) {
        return {.status = report_error(config.error())};
    }
    switch (config->action) {
        case Action::Help:
            return {.status = write_help(*config)};
        case Action::Child: {
            const auto status =
                run_as_child(tests, config->selection.filters, config->child_message_fd);
            return status ? Exit{.status = *status, .quick = true}
                          : Exit{.status = report_error(status.error())};
        }
        case Action::List:
        case Action::Run:
            break;
    }
    return {.status = list_or_run(tests, *config)};
}

}  // namespace harness::detail
