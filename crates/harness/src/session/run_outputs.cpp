/*
 * Prepares everything a run writes to, builds the listeners that write there, and finishes it all
 * with an exit status. `Outputs` is the shared state: `open_outputs` fills it, `mark_start`
 * touches the engine's files, `make_listeners` lends or hands its streams and places to listeners,
 * and `finish` writes them out. The calls must come in that order, though a repeated run calls
 * `make_listeners` again for each further run. Errors travel as text in `std::expected` until
 * `report_error` prints them and yields the failure status.
 */
#include "session/run_outputs.hpp"

#include <iostream>

#include "io/text.hpp"
#include "reporters/gtest_report.hpp"
#include "reporters/report_file.hpp"
#include "reporters/reporter.hpp"
#include "session/front_end_run.hpp"

namespace harness::detail {
namespace {

// Used here only to name the variable in error messages; the paths themselves come from the
// config.
constexpr std::string_view kShardStatusVariable = "TEST_SHARD_STATUS_FILE";
constexpr std::string_view kPrematureExitVariable = "TEST_PREMATURE_EXIT_FILE";

// Names the variable as well as the path, because the path was not given on the command line:
// "cannot create /tmp/x (TEST_SHARD_STATUS_FILE): ..." for example.
std::string engine_file_error(std::string_view verb, const std::string& path,
                              std::string_view variable, int error) {
    return "cannot " + std::string(verb) + " " + path + " (" + std::string(variable) +
           "): " + describe_errno(error);
}

// An absent path is a success holding no place, so callers must tell three results apart: an
// error, nothing asked for, and a settled place.
std::expected<std::optional<OutputPlace>, std::string> settle_engine_file(
    const std::optional<std::string>& path, std::string_view variable) {
    if (!path) {
        return std::nullopt;
    }
    auto place = OutputPlace::resolve(*path);
    if (!place) {
        return std::unexpected(engine_file_error("create", *path, variable, place.error()));
    }
    return std::move(*place);
}

std::string log_error(const std::string& path, int error) {
    return "cannot open the log file " + path + ": " + describe_errno(error);
}

// An output as the refusal of a shared file names it.
struct Named {
    // Borrowed: the place must stay at this address until `refuse_shared_files` has returned.
    const OutputPlace* place;
    std::string what;
};

// Two outputs on one file would write over each other, or into each other:
// refused before anything runs.
std::expected<void, std::string> refuse_shared_files(const std::vector<Named>& outputs) {
    // Starting `j` at `i + 1` compares each pair once and no output with itself: three outputs
    // give (0,1), (0,2) and (1,2). The first clash found is the one reported, in the order the
    // outputs were added.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (outputs[i].place->same_file(*outputs[j].place)) {
                return std::unexpected(outputs[i].what + " and " + outputs[j].what +
                                       " are the same file; each output needs a file of its own");
            }
        }
    }
    return {};
}

// Settles every file of the run at once, before any is created or emptied.
std::expected<void, std::string> settle_files(const RunConfig& config, Outputs& outputs,
                                              std::optional<OutputPlace>& log) {
    std::vector<Named> named;
    if (config.logfile) {
        auto place = OutputPlace::resolve(*config.logfile);
        if (!place) {
            return std::unexpected(log_error(*config.logfile, place.error()));
        }
        // Stored in the caller's optional before its address is taken, so that the pointer in
        // `named` does not refer to the local `place`.
        log = std::move(*place);
        named.push_back({&*log, "the log file " + *config.logfile});
    }
    outputs.report_files.reserve(config.report_files.size());
    for (const ReportFile& file : config.report_files) {
        auto place = OutputPlace::resolve(file.path);
        if (!place) {
            return std::unexpected(report_file_error(file.path, place.error()));
        }
        outputs.report_files.push_back(std::move(*place));
    }
    // A second loop, so that pointers into `report_files` are taken only once the vector has
    // stopped growing; a reallocation would leave them dangling.
    for (std::size_t i = 0; i < config.report_files.size(); ++i) {
        const ReportFile& file = config.report_files[i];
        named.push_back({&outputs.report_files[i],
                         std::string("the ") + (file.format == Format::Json ? "json" : "junit") +
                             " report file " + file.path});
    }
    if (config.gtest_output) {
        auto place = OutputPlace::resolve(config.gtest_output->path);
        if (!place) {
            return std::unexpected(report_file_error(config.gtest_output->path, place.error()));
        }
        outputs.gtest_document = std::move(*place);
        named.push_back({&*outputs.gtest_document, "the report file " + config.gtest_output->path});
    }
    auto status = settle_engine_file(config.shard_status_file, kShardStatusVariable);
    auto premature = settle_engine_file(config.premature_exit_file, kPrematureExitVariable);
    // Both are settled before either is checked; when both fail, the shard status file's error is
    // the one returned.
    if (!status || !premature) {
        return std::unexpected(!status ? status.error() : premature.error());
    }
    outputs.shard_status_file = std::move(*status);
    outputs.premature_exit_file = std::move(*premature);
    if (outputs.premature_exit_file) {
        named.push_back({&*outputs.premature_exit_file,
                         "the premature-exit file " + outputs.premature_exit_file->path()});
    }
    return refuse_shared_files(named);
}

}  // namespace

// Flushing `std::cout` first keeps the error after the output that led to it, and the line is
// built whole so that it goes out in one insertion.
int report_error(std::string_view message) {
    std::string line = "error: ";
    line += message;
    line += '\n';
    std::cout.flush();
    std::cerr << line << std::flush;
    return kFailureExitStatus;
}

std::expected<Outputs, std::string> open_outputs(const RunConfig& config) {
    Outputs outputs;
    std::cout.flush();
    outputs.report = Output::standard_output();
    // Kept apart from `outputs` because opening the log consumes its place; only the opened stream
    // and its path are kept.
    std::optional<OutputPlace> log;
    if (auto settled = settle_files(config, outputs, log); !settled) {
        return std::unexpected(std::move(settled.error()));
    }
    if (log) {
        // Copied before the move below, since the error message here and the one in `finish` still
        // need the path.
        std::string path = log->path();
        auto opened = Output::open(std::move(*log));
        if (!opened) {
            return std::unexpected(log_error(path, opened.error()));
        }
        outputs.log = std::move(*opened);
        outputs.log_path = std::move(path);
    }
    return outputs;
}

// Called once per run. If a report file cannot be opened, the listeners built so far are destroyed
// with the vector and only the error is returned.
std::expected<std::vector<std::unique_ptr<Listener>>, std::string> make_listeners(
    const RunConfig& config, Outputs& outputs) {
    std::vector<std::unique_ptr<Listener>> listeners;
    // A front-end program that released the console report prints its own
    // run; a listing is no report of a run.
    if (front_end_run().console_report || !is_console_report(config.report) ||
        config.action == Action::List) {
        listeners.push_back(make_reporter(outputs.report->stream(), config.report));
    }
    if (outputs.log) {
        listeners.push_back(make_log_listener(outputs.log->stream()));
    }
    if (outputs.gtest_document && config.gtest_output) {
        // The place is not moved out of `outputs`, so the next run of a repeated one finds it
        // again.
        listeners.push_back(
            make_gtest_document(config.gtest_output->format, *outputs.gtest_document));
    }
    std::vector<OutputPlace> places = std::move(outputs.report_files);
    outputs.report_files.clear();
    // The config still lists its report files on a later call, when the places have already been
    // taken; the second bound keeps `places[i]` in range then.
    for (std::size_t i = 0; i < config.report_files.size() && i < places.size(); ++i) {
        auto listener =
            open_report_file(config.report_files[i], std::move(places[i]), config.report);
        if (!listener) {
            return std::unexpected(std::move(listener.error()));
        }
        listeners.push_back(std::move(*listener));
    }
    // Last: the program's own listeners hear a run after its reports.
    if (auto front_end = make_front_end_listener()) {
        listeners.push_back(std::move(front_end));
    }
    return listeners;
}

// Stops at the first output that fails, so the premature-exit file stays whenever an earlier step
// went wrong. A run with failed tests whose outputs were all written still removes it and returns
// the `status` it was given. `outputs.report` must be set; `events` may be null, as it is for the
// help.
int finish(Outputs& outputs, EventStream* events, std::string_view what, int status) {
    if (const auto error = outputs.report->finish(what)) {
        return report_error(*error);
    }
    if (events != nullptr) {
        if (const auto error = events->close_outputs()) {
            return report_error(*error);
        }
    }
    // The log listener writes to this stream, so the log is finished only after the listeners have
    // closed their outputs.
    if (outputs.log) {
        if (const auto error = outputs.log->finish("writing the log file " + outputs.log_path)) {
            return report_error(*error);
        }
    }
    if (outputs.premature_exit_file) {
        // Failing to remove the file turns even a passing run into a failure.
        if (const int error = outputs.premature_exit_file->remove(); error != 0) {
            return report_error(engine_file_error("remove", outputs.premature_exit_file->path(),
                                                  kPrematureExitVariable, error));
        }
    }
    return status;
}

// Runs after `open_outputs`, so a refused pair of shared files is reported before either file here
// is touched. The pairs hold pointers to the optionals, so no place is copied, and an optional
// left empty is skipped. The shard status file comes first: if touching it fails, the
// premature-exit file is not created.
std::expected<void, std::string> mark_start(const RunConfig& /*config*/, Outputs& outputs) {
    for (const auto& [place, variable] :
         {std::pair{&outputs.shard_status_file, kShardStatusVariable},
          std::pair{&outputs.premature_exit_file, kPrematureExitVariable}}) {
        if (*place) {
            if (const int error = (*place)->touch(); error != 0) {
                return std::unexpected(
                    engine_file_error("create", (*place)->path(), variable, error));
            }
        }
    }
    return {};
}

}  // namespace harness::detail
