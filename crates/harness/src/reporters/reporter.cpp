/*
 * Supplies the default plain-text listing and turns report settings into the one reporter that
 * serves them.
 */
#include "reporters/reporter.hpp"

#include "reporters/gtest_report.hpp"

namespace harness::detail {

void Reporter::list_test(const TestDescriptor& test) {
    out_ << test.name << ": test\n";
}

void Reporter::list_finish(std::size_t tests) {
    if (tests != 0) {
        out_ << '\n';
    }
    out_ << tests << (tests == 1 ? " test" : " tests") << ", 0 benchmarks\n";
}

std::unique_ptr<Reporter> make_reporter(std::ostream& out, const ReportSettings& settings) {
    // Tested before the format, so a set `gtest` wins even when `format` is Json or Junit.
    if (settings.gtest) {
        return make_gtest_console_reporter(out, settings);
    }
    switch (settings.format) {
        case Format::Terse:
            return make_terse_reporter(out, settings);
        case Format::Json:
            return make_json_reporter(out, settings);
        case Format::Junit:
            return make_junit_reporter(out, settings);
        case Format::Pretty:
            break;
    }
    // Pretty breaks out to here, which also gives any value outside the enumerators a reporter.
    return make_pretty_reporter(out, settings);
}

}  // namespace harness::detail
