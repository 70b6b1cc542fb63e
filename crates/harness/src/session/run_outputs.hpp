#pragma once

// What a run writes besides its tests' output: the report on standard
// output, the log, the listeners' own files, and the files a test engine
// looks for at start. Opened before the run and finished after it, also when
// the process ends under its tests.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.hpp"
#include "events/event_stream.hpp"
#include "events/listener.hpp"
#include "io/output.hpp"
#include "io/output_place.hpp"
#include "process/ending.hpp"

namespace harness::detail {

// Writes "error: MESSAGE" to standard error, after what standard output
// holds; returns kFailureExitStatus.
int report_error(std::string_view message);

// Where the listeners write: the report on standard output, and the log
// when one was asked for; and every other file of the run, settled at start
// (OutputPlace) so that nothing a test does moves them.
struct Outputs {
    std::unique_ptr<Output> report;
    std::unique_ptr<Output> log;
    std::string log_path;
    std::optional<OutputPlace> premature_exit_file;
    std::optional<OutputPlace> shard_status_file;
    // One per config.report_files, in order, until make_listeners takes them.
    std::vector<OutputPlace> report_files;
    // GoogleTest's document, written again at the end of every run.
    std::optional<OutputPlace> gtest_document;
};

// Standard output and the log file of `config`, and every file of the run
// settled; an error when a file cannot be, when two outputs would write one
// file, or when the log cannot be created.
[[nodiscard]] std::expected<Outputs, std::string> open_outputs(const RunConfig& config);

// The format's reporter on standard output, the log listener, and one
// listener per report file; an error when a report file cannot be created.
[[nodiscard]] std::expected<std::vector<std::unique_ptr<Listener>>, std::string> make_listeners(
    const RunConfig& config, Outputs& outputs);

// What a test engine that runs this program looks for at start: the shard
// status file touched, the premature-exit file created.
[[nodiscard]] std::expected<void, std::string> mark_start(const RunConfig& config,
                                                          Outputs& outputs);

// Writes out every output (`events`' listeners' own too, when given); a
// write that failed makes the status 101 and says so as `what` ("writing the
// report"). Only a report written out whole removes the premature-exit file.
int finish(Outputs& outputs, EventStream* events, std::string_view what, int status);

}  // namespace harness::detail
