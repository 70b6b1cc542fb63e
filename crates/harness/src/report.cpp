/*
 * Turns the events of a run into the text a person reads, and picks the reporter for the chosen
 * format. ConsoleReporter writes what the two console formats share: the header, the closing
 * sections and the summary. PrettyReporter adds a line per test, and TerseReporter a row of marks
 * that it must close before anything else is printed. The JSON and JUnit formats are built by
 * their own factories.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace harness::detail {
namespace {

// The values index kCodes in write_colored, so both must keep the same order.
enum class Color : std::uint8_t { Green, Red, Yellow };

std::string_view plural(std::size_t count, std::string_view singular_form,
                        std::string_view plural_form) {
    // Zero takes the plural: "0 tests".
    return count == 1 ? singular_form : plural_form;
}

// Seconds with a fixed number of decimals, as the report shows times.
std::string seconds(std::chrono::nanoseconds duration, int decimals) {
    char text[32];
    const double value = std::chrono::duration<double>(duration).count();
    const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text, static_cast<std::size_t>(length));
}

// A threshold in seconds without trailing zeros: "60", or "0.25" for a
// short test-only threshold.
std::string whole_or_fraction(std::chrono::milliseconds threshold) {
    std::string text = std::to_string(threshold.count() / 1000);
    if (const auto millis = threshold.count() % 1000; millis != 0) {
        char fraction[8];
        // Three padded digits keep the place value: 1250 ms gives "1" and ".250", trimmed to
        // "1.25", and 50 ms gives "0.05". The trimming loop stops at a nonzero digit, which exists
        // because millis is not 0.
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
        std::string_view digits(fraction);
        while (digits.back() == '0') {
            digits.remove_suffix(1);
        }
        text += digits;
    }
    return text;
}

// What the human-readable formats have in common: the header, the closing
// sections, the summary line and the listing.
class ConsoleReporter : public Reporter {
public:
    ConsoleReporter(std::ostream& out, const ReporterSettings& settings)
        : out_(out), settings_(settings) {}

    void list_test(const TestDescriptor& test) override { out_ << test.name << ": test\n"; }

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        out_ << "\nrunning " << tests << ' ' << plural(tests, "test", "tests");
        if (shuffle_seed) {
            out_ << " (shuffle seed: " << *shuffle_seed << ')';
        }
        out_ << '\n';
    }

    void test_running_long(const TestDescriptor& test,
                           std::chrono::milliseconds threshold) override {
        out_ << "test " << test.name << " has been running for over "
             << whole_or_fraction(threshold) << " seconds\n";
    }

    // Passed tests are listed only when their output was asked for, failed ones whenever there are
    // some. The verdict depends on the failed count alone, so a run with no tests or only ignored
    // ones is "ok".
    void run_finish(const RunRecord& record) override {
        if (settings_.show_output) {
            write_section("successes", record.successes);
        }
        if (record.counts.failed != 0) {
            write_section("failures", record.failures);
        }
        const Counts& c = record.counts;
        // The newline also ends a terse row of marks that is still open when no section was
        // written before it.
        out_ << "\ntest result: ";
        if (c.failed == 0) {
            write_colored("ok", Color::Green);
        } else {
            write_colored("FAILED", Color::Red);
        }
        out_ << ". " << c.passed << " passed; " << c.failed << " failed; " << c.ignored
             << " ignored; " << c.measured << " measured; " << c.filtered_out
             << " filtered out; finished in " << seconds(record.elapsed, 2) << "s\n\n";
    }

protected:
    void write_colored(std::string_view word, Color color) {
        if (!settings_.color) {
            out_ << word;
            return;
        }
        // Green, red and yellow, in the order of Color; the sequence after the word resets the
        // terminal's color.
        constexpr std::string_view kCodes[] = {"\x1b[32m", "\x1b[31m", "\x1b[33m"};
        out_ << kCodes[static_cast<std::size_t>(color)] << word << "\x1b[0m";
    }

    void write_result_word(const TestDescriptor& test, const TestResult& result) {
        switch (result.status) {
            case Status::Passed:
                write_colored("ok", Color::Green);
                break;
            case Status::Failed:
                write_colored("FAILED", Color::Red);
                if (result.time_limit_exceeded) {
                    out_ << " (time limit exceeded)";
                }
                break;
            case Status::Ignored:
                write_colored("ignored", Color::Yellow);
                if (test.ignore_message) {
                    out_ << ", " << *test.ignore_message;
                }
                // An ignored test did not run, so it returns before the time is written.
                return;
        }
        if (settings_.report_time) {
            const std::string time = " <" + seconds(result.duration, 3) + "s>";
            const TimeThreshold& limit = settings_.limits.of(test.kind);
            // The critical limit is tested first, since a duration past it is normally past the
            // warning limit too. Reaching a limit exactly already counts.
            if (result.duration >= limit.critical) {
                write_colored(time, Color::Red);
            } else if (result.duration >= limit.warn) {
                write_colored(time, Color::Yellow);
            } else {
                out_ << time;
            }
        }
    }

    std::ostream& out_;
    // A copy, so the reporter does not depend on the caller's settings staying alive;
    // make_reporter passes a local one for the terse format.
    const ReporterSettings settings_;

private:
    // Writes the title twice: first over the captured outputs, then over the list of names. The
    // first title appears even when no test wrote anything.
    void write_section(std::string_view title, const std::vector<Finished>& tests) {
        out_ << '\n' << title << ":\n";
        const bool any_output = std::any_of(tests.begin(), tests.end(),
                                            [](const Finished& f) { return !f.output.empty(); });
        if (any_output) {
            out_ << '\n';
            for (const Finished& f : tests) {
                if (!f.output.empty()) {
                    out_ << "---- " << f.test->name << " stdout ----\n" << f.output << '\n';
                }
            }
        }
        out_ << '\n' << title << ":\n";
        // The views point into the test descriptors, so sorting them copies no strings and leaves
        // the record as it is. The outputs above keep the record's order.
        std::vector<std::string_view> names;
        names.reserve(tests.size());
        for (const Finished& f : tests) {
            names.push_back(f.test->name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string_view name : names) {
            out_ << "    " << name << '\n';
        }
    }
};

// One line per test: "test NAME ... ok".
class PrettyReporter final : public ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void list_finish(std::size_t tests) override {
        if (tests != 0) {
            out_ << '\n';
        }
        out_ << tests << ' ' << plural(tests, "test", "tests") << ", 0 benchmarks\n";
    }

    void test_start(const TestDescriptor& test) override {
        // With one test at a time the name goes out before the test runs, so a slow test can be
        // seen by name. With several, results could land behind another test's name, so
        // test_result writes the whole line at once.
        if (!settings_.multithreaded) {
            out_ << "test " << test.name << " ... ";
        }
    }

    void test_result(const TestDescriptor& test, const TestResult& result) override {
        if (settings_.multithreaded) {
            out_ << "test " << test.name << " ... ";
        }
        write_result_word(test, result);
        out_ << '\n';
    }
};

// One character per test, failures on lines of their own.
class TerseReporter final : public ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void list_finish(std::size_t /*tests*/) override {}

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        // Kept for the "finished/total" figure at the end of each row.
        total_ = tests;
        ConsoleReporter::run_start(tests, shuffle_seed);
    }

    void test_start(const TestDescriptor& /*test*/) override {}

    void test_running_long(const TestDescriptor& test,
                           std::chrono::milliseconds threshold) override {
        // The notice is a line of its own; a row of progress characters is
        // closed first so the notice cannot end up in the middle of one.
        if (column_ != 0) {
            out_ << '\n';
            column_ = 0;
        }
        ConsoleReporter::test_running_long(test, threshold);
    }

    void test_result(const TestDescriptor& test, const TestResult& result) override {
        // Counted before anything is written, so a progress figure printed below includes this
        // test.
        ++finished_;
        switch (result.status) {
            case Status::Passed:
                write_short(".", Color::Green);
                break;
            case Status::Ignored:
                write_short("i", Color::Yellow);
                break;
            case Status::Failed:
                // Closes an open row so the failure starts on its own line. If the fourth of ten
                // tests fails after three passes, the row ends with " 4/10" and the name follows
                // on the next line. With no open row, no figure is printed.
                if (column_ != 0) {
                    write_progress();
                }
                out_ << test.name << " --- ";
                write_colored("FAILED", Color::Red);
                out_ << '\n';
                break;
        }
    }

private:
    // The marks in a full row, not counting the progress figure after them.
    static constexpr std::size_t kLineLength = 87;

    void write_short(std::string_view mark, Color color) {
        write_colored(mark, color);
        // Only marks advance the column. In a run of 200 passing tests the first row closes after
        // its 87th mark with " 87/200", and the next starts at column 0.
        if (++column_ == kLineLength) {
            write_progress();
        }
    }

    void write_progress() {
        out_ << ' ' << finished_ << '/' << total_ << '\n';
        // Must go back to 0 with the newline, since a nonzero column is how the other methods know
        // that a row is open.
        column_ = 0;
    }

    std::size_t total_ = 0;
    std::size_t finished_ = 0;
    std::size_t column_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_reporter(std::ostream& out, const ReporterSettings& settings) {
    switch (settings.format) {
        case Format::Terse: {
            // Times would break the rows of characters.
            ReporterSettings terse = settings;
            // write_result_word is the code that prints times, and the terse reporter does not
            // call it; clearing the flag keeps its settings in line with that.
            terse.report_time = false;
            return std::make_unique<TerseReporter>(out, terse);
        }
        case Format::Json:
            return make_json_reporter(out, settings);
        case Format::Junit:
            return make_junit_reporter(out, settings);
        case Format::Pretty:
            // Leaves the switch for the pretty reporter below, which is also what a value outside
            // the listed formats would get.
            break;
    }
    return std::make_unique<PrettyReporter>(out, settings);
}

}  // namespace harness::detail
