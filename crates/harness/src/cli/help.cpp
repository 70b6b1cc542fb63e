/*
 * Builds the --help text from the option table and a fixed block of topics. help_text writes the
 * usage line, lets append_option_rows add the listed rows in table order, then appends kTopics.
 * Names, hints and help lines come from kOptions, so a change there shows up here by itself, while
 * variables and behaviour described in kTopics have to be kept in step by hand.
 */
#include "cli/help.hpp"

#include "cli/option_table.hpp"

namespace harness::detail {
namespace {

// What the run reads besides its options, after the options' rows.
constexpr std::string_view kTopics = R"(
Filters:
    Every free argument is a filter: a test runs when its name contains at
    least one filter (with --exact: equals one). --skip then removes every test
    whose name contains its text (with --exact: equals it). Tests start in the
    byte order of their names.

Parallel running:
    Tests run on worker threads, at most --test-threads at a time; without the
    option, SERVICE_TEST_THREADS sets the number, else the number of
    processors. With more than one thread, results print as tests finish.

Output capture:
    What a test writes to standard output or standard error is held back and
    shown only if the test fails (all tests' with --show-output). --no-capture,
    or SERVICE_TEST_NOCAPTURE set to anything but 0, lets it through at once.
    SERVICE_TEST_BACKTRACE=1 prints a stack trace with every failed check.

Isolation, sharding and report files:
    SERVICE_TEST_ISOLATE=1 runs each test in a child process of its own, so a
    crash costs that test alone (0 runs them in this process). With
    TEST_TOTAL_SHARDS=N and TEST_SHARD_INDEX=I the runner runs every N-th test
    of the start order, from the I-th (counting from 0); the rest count as
    filtered out. TEST_SHARD_STATUS_FILE is touched at start. XML_OUTPUT_FILE
    keeps a JUnit document of the run at that path, valid as the run goes on.
    TEST_PREMATURE_EXIT_FILE is created at start and removed once the report
    is complete.

Unstable options:
    Options marked unstable, and the json and junit formats, need
    -Z unstable-options, which a runner accepts only when it was built with
    SERVICE_UNSTABLE_TESTS=ON or SERVICE_TEST_UNSTABLE=1 is set.
)";

// One entry per listed row of the table: its names and value, then its help
// lines indented, then whether it is unstable.
void append_option_rows(std::string& text) {
    // Twelve blanks, four more than the column where long names start, so help lines stand clear
    // of the names.
    constexpr std::string_view kHelpIndent = "            ";
    for (const OptionSpec& spec : kOptions) {
        // Unlisted rows are still options of the table, such as --nocapture or --tag; only the
        // help passes over them.
        if (!spec.listed) {
            continue;
        }
        text += "    ";
        // The short-name column is four characters wide, "-h, " or four blanks, which puts long
        // names in the same column with or without a short name.
        if (spec.short_name != '\0') {
            text += '-';
            text += spec.short_name;
            // A row without a long name gets no comma: -Z prints as "-Z unstable-options", its
            // hint following directly.
            text += spec.long_name.empty() ? "" : ", ";
        } else {
            text += "    ";
        }
        if (!spec.long_name.empty()) {
            text += "--";
            text += spec.long_name;
        }
        if (spec.takes_value()) {
            text += ' ';
            text += spec.hint;
        }
        text += '\n';
        // Takes one line off the front of `help` per round. A row with empty help prints none, and
        // a final '\n' in the help would not add a blank line.
        for (std::string_view help = spec.help; !help.empty();) {
            const std::size_t end = help.find('\n');
            text += kHelpIndent;
            text += help.substr(0, end);
            text += '\n';
            // The last line has no '\n'. Without the npos test, end + 1 would wrap to 0, substr
            // would return the same text again and the loop would never end.
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
        if (spec.unstable) {
            text += kHelpIndent;
            text += "(unstable)\n";
        }
    }
}

}  // namespace

std::string help_text(std::string_view program) {
    std::string text = "Usage: ";
    text += program.empty() ? std::string_view("...") : program;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    append_option_rows(text);
    // kTopics begins with a line break, which leaves the blank line between the last option and
    // "Filters:".
    text += kTopics;
    return text;
}

}  // namespace harness::detail
