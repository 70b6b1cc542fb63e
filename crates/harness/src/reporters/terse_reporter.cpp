// One character per test, failures on lines of their own, and a progress
// count closing every full row.

#include "reporters/console_reporter.hpp"

namespace harness::detail {
namespace {

class TerseReporter final : public ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // The names alone: a person who asked for one character per test wants
    // no count line either.
    void list_finish(std::size_t /*tests*/) override {}

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override {
        total_ = tests;
        ConsoleReporter::run_start(tests, shuffle_seed);
    }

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
        ++finished_;
        switch (result.status) {
            case Verdict::Passed:
                write_short(".", Color::Green);
                break;
            case Verdict::Ignored:
                write_short("i", Color::Yellow);
                break;
            case Verdict::Failed:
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
    static constexpr std::size_t kLineLength = 87;

    void write_short(std::string_view mark, Color color) {
        write_colored(mark, color);
        if (++column_ == kLineLength) {
            write_progress();
        }
    }

    void write_progress() {
        out_ << ' ' << finished_ << '/' << total_ << '\n';
        column_ = 0;
    }

    std::size_t total_ = 0;
    std::size_t finished_ = 0;
    std::size_t column_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_terse_reporter(std::ostream& out, const ReportSettings& settings) {
    // Times would break the rows of characters.
    ReportSettings terse = settings;
    terse.report_time = false;
    return std::make_unique<TerseReporter>(out, terse);
}

}  // namespace harness::detail
