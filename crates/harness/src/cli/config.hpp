#pragma once

// From what the user said to what the run does. resolve() settles, in one
// step and before anything runs, every default the options leave open: the
// environment variables, whether standard output is a terminal, the
// processors available, the shuffle seed and what the build decided. The run
// then reads one plain RunConfig and nothing else.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <harness/harness.hpp>

#include "cli/gtest_flags.hpp"
#include "cli/options.hpp"
#include "settings/report_settings.hpp"
#include "settings/run_settings.hpp"
#include "settings/selection.hpp"

namespace harness::detail {

// What the build decided about the harness.
struct BuildOptions {
    // Accept -Z unstable-options without SERVICE_TEST_UNSTABLE=1.
    bool permit_unstable = false;
    // A failed check ends the process, so each test runs in a child process
    // of the runner unless --force-run-in-process.
    bool isolate = false;
};

// What resolve may ask of the world besides the options. Each is asked only
// when the answer matters, so a listing never reads SERVICE_TEST_THREADS and
// a run with a seed given draws none. system_host() asks the real world;
// tests pass their own.
struct Host {
    std::function<std::optional<std::string_view>(std::string_view name)> variable;
    std::function<bool()> stdout_is_terminal;
    std::function<std::size_t()> available_processors;
    std::function<std::uint64_t()> random_seed;
};

[[nodiscard]] Host system_host();

// Whether -Z unstable-options may be given at all: by the build, or with
// SERVICE_TEST_UNSTABLE=1. Needed before the options are parsed.
[[nodiscard]] bool unstable_permitted(const BuildOptions& build, const Host& host);

enum class Action : std::uint8_t {
    Help,     // print the help
    List,     // list the selected tests
    Run,      // run them and report
    Execute,  // run the tests a reporter started this process again for
};

// How often a run runs its selection.
struct Repetition {
    std::size_t count = 1;  // 0: without bound (until a failure)
    bool until_failure = false;
};

struct RunConfig {
    Action action = Action::Run;
    std::string program;  // as the process was started, for the help
    Selection selection;
    RunSettings run;
    ReportSettings report;
    std::optional<std::string> logfile;
    // Run only: reports kept in files as the run goes (--report-file, and
    // XML_OUTPUT_FILE as junit).
    std::vector<ReportFile> report_files;
    // For a test engine that runs this program (List and Run): a file to
    // touch at start to say the runner knows sharding, and one to create at
    // start and remove only once the report is complete.
    std::optional<std::string> shard_status_file;
    std::optional<std::string> premature_exit_file;
    // Action::Execute: what the reporter said of the job.
    std::string executor_marker;
    // A failed check ends the process: the isolating build, run in-process.
    bool end_process_on_failure = false;
    Repetition repeat;
    // Every failure report traps (--gtest_break_on_failure).
    bool break_on_failure = false;
    // Run and List: GoogleTest's XML or JSON document (--gtest_output).
    std::optional<GtestOutput> gtest_output;
    // Each failure is written where the test's output goes as it happens,
    // for the console report; a program that released that report prints
    // its failures itself, if at all.
    bool write_failures = true;
};

// The configuration `options` ask for, or the message of an error (printed
// after "error: ") when an environment variable holds a value it cannot.
[[nodiscard]] std::expected<RunConfig, std::string> resolve(Options options,
                                                            std::string_view program,
                                                            const Host& host,
                                                            const BuildOptions& build,
                                                            const Settings& settings);

}  // namespace harness::detail
