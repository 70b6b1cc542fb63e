// One JUnit XML document per run, written at its end: a single test suite
// holding one test case per test that ran or was ignored.
//
// A test case carries its group as `classname` (the part of its name before
// the last "::" or ".", else the suite's name), its source position as `file`
// and `line` (which CI viewers use to link a test to its source, and which
// the strict form leaves out: they are not in the common schema), and its
// captured output in `system-out` when it failed or successes are shown.
// Standard error is captured together with standard output, in the order
// written, so there is no `system-err`.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "io/text.hpp"
#include "reporters/reporter.hpp"

namespace harness::detail {
namespace {

std::string attribute(std::string_view text) {
    std::string value;
    append_xml_text(value, text, true);
    return value;
}

// Coordinated universal time, to the second, without a zone designator.
std::string utc_timestamp(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(text, length);
}

// The part of `name` before its last "::" or ".", or empty.
std::string_view group_of(std::string_view name) {
    const auto colons = name.rfind("::");
    const auto dot = name.rfind('.');
    std::size_t end = std::string_view::npos;
    if (colons != std::string_view::npos && (dot == std::string_view::npos || colons > dot)) {
        end = colons;
    } else {
        end = dot;
    }
    return end == std::string_view::npos ? std::string_view() : name.substr(0, end);
}

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

// Listing is the inherited one a person reads.
class JunitReporter final : public Reporter {
public:
    using Reporter::Reporter;

    void run_start(std::size_t /*tests*/, std::optional<std::uint64_t> /*shuffle_seed*/) override {
        started_ = std::chrono::system_clock::now();
    }

    void test_result(const TestDescriptor& test, const TestResult& result) override {
        cases_.push_back({&test, result, cases_.size()});
    }

    void run_finish(const RunSummary& record) override {
        // Test cases in name order, whichever finished first.
        std::sort(cases_.begin(), cases_.end(), [](const Case& a, const Case& b) {
            return a.test->name != b.test->name ? a.test->name < b.test->name
                                                : a.arrival < b.arrival;
        });
        const std::string suite = attribute(settings_.suite_name);
        const Counts& c = record.counts;
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
             << "  <testsuite name=\"" << suite << "\" package=\"" << suite
             << "\" id=\"0\" errors=\"0\" failures=\"" << c.failed << "\" tests=\""
             << cases_.size() + record.not_started.size() << "\" skipped=\"" << c.ignored
             << "\" time=\"" << seconds(record.elapsed, 3) << "\" timestamp=\""
             << utc_timestamp(started_) << "\" hostname=\"" << attribute(host_name()) << "\">\n";
        for (const Case& each : cases_) {
            write_case(suite, *each.test, each.result);
        }
        for (const TestDescriptor* test : record.not_started) {
            out_ << "    <testcase classname=\"" << suite << "\" name=\"" << attribute(test->name)
                 << "\" time=\"0.000\">\n      <skipped message=\"not started: the run stopped "
                    "early\"/>\n    </testcase>\n";
        }
        out_ << "  </testsuite>\n</testsuites>\n";
    }

private:
    struct Case {
        const TestDescriptor* test;
        TestResult result;
        std::size_t arrival;
    };

    void write_case(const std::string& suite, const TestDescriptor& test,
                    const TestResult& result) {
        const std::string_view group = group_of(test.name);
        out_ << "    <testcase classname=\"" << (group.empty() ? suite : attribute(group))
             << "\" name=\"" << attribute(test.name) << "\" time=\"" << seconds(result.duration, 3)
             << '"';
        if (!settings_.junit_strict) {
            if (!test.source_file.empty()) {
                out_ << " file=\"" << attribute(test.source_file) << '"';
            }
            if (test.start_line != 0) {
                out_ << " line=\"" << test.start_line << '"';
            }
        }
        const bool failed = result.status == Verdict::Failed;
        const bool output = !result.output.empty() && (failed || settings_.show_output);
        if (result.status == Verdict::Passed && !output) {
            out_ << "/>\n";
            return;
        }
        out_ << ">\n";
        switch (result.status) {
            case Verdict::Passed:
                break;
            case Verdict::Ignored:
                out_ << "      <skipped";
                if (const auto reason = ignore_reason(test, result)) {
                    out_ << " message=\"" << attribute(*reason) << '"';
                }
                out_ << "/>\n";
                break;
            case Verdict::Failed: {
                std::string message;
                append_xml_text(message, result.failure_message, false);
                out_ << "      <failure type=\""
                     << (result.time_limit_exceeded ? "time limit exceeded" : "failure")
                     << "\" message=\"" << attribute(result.failure_message) << "\">" << message
                     << "</failure>\n";
                break;
            }
        }
        if (output) {
            std::string text;
            append_xml_text(text, result.output, false);
            out_ << "      <system-out>" << text << "</system-out>\n";
        }
        out_ << "    </testcase>\n";
    }

    std::chrono::system_clock::time_point started_{};
    std::vector<Case> cases_;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out, const ReportSettings& settings) {
    return std::make_unique<JunitReporter>(out, settings);
}

}  // namespace harness::detail
