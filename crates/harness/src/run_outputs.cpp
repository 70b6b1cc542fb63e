/*
 * Opens what a run writes to, wires it to listeners, and closes it at the end. open_outputs fills
 * an Outputs with standard output and the optional log; make_listeners then builds listeners on
 * those streams and adds one for each report file. mark_start touches the marker files and records
 * in Outputs the one that finish must remove. Setup errors travel back as text, while finish
 * prints its own through report_error and turns them into the exit status.
 */
#include "run_outputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "report_file.hpp"
#include "reporter.hpp"
#include "text.hpp"

namespace harness::detail {
namespace {

// Creates `path` if it does not exist, and sets its time to now.
std::expected<void, std::string> touch(const std::string& path, std::string_view variable) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::futimens(fd, nullptr) != 0) {
        // Saved before close, which may overwrite errno and so change the reason given in the
        // message.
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

}  // namespace

int report_error(std::string_view message) {
    std::string line = "error: ";
    line += message;
    line += '\n';
    // Report text still buffered goes out first, so the error follows it when both streams share a
    // terminal.
    std::cout.flush();
    std::cerr << line << std::flush;
    return kFailureExitStatus;
}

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
    // The log is set only when open_outputs was given a log file.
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

// The first step that fails decides the result: its failure status replaces `status`, and the
// later steps are skipped. The premature exit file therefore stays in place unless every output
// before it closed well.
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
    // An empty path means mark_start recorded no file. ENOENT counts as success, since the file is
    // gone either way.
    if (!outputs.premature_exit_file.empty() &&
        ::unlink(outputs.premature_exit_file.c_str()) != 0 && errno != ENOENT) {
        return report_error("cannot remove " + outputs.premature_exit_file + ": " +
                            describe_errno(errno));
    }
    return status;
}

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
        // Recorded only after touch succeeded, so finish never removes a file this run failed to
        // mark.
        outputs.premature_exit_file = *config.premature_exit_file;
    }
    return {};
}

}  // namespace harness::detail
