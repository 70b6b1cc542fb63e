// "test NAME ... ok": one line per test. With one worker thread the line
// starts when the test starts, so a person sees which test is running.

#include "reporters/console_reporter.hpp"

namespace harness::detail {
namespace {

class PrettyReporter final : public ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void test_start(const TestDescriptor& test) override {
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

}  // namespace

std::unique_ptr<Reporter> make_pretty_reporter(std::ostream& out, const ReportSettings& settings) {
    return std::make_unique<PrettyReporter>(out, settings);
}

}  // namespace harness::detail
