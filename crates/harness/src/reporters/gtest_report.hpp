#pragma once

// GoogleTest's report formats: the console report a person reads, and the
// XML and JSON documents its tools read (gtest_document.cpp). A test's suite
// and name, and the type or value it was made for, come from its name and
// its descriptor's display name ("TypeParam = int", "GetParam() = 4").

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/gtest_flags.hpp"
#include "events/listener.hpp"
#include "io/output_place.hpp"
#include "settings/report_settings.hpp"

namespace harness::detail {

// A test's name as GoogleTest's reports split it.
struct GtestName {
    std::string_view suite;  // "Prefix/Suite", "Suite/0"
    std::string_view test;   // "Name", "Name/0"
    // "int" for a typed test, "4" for a parameterised one; empty for none.
    std::string_view type_param;
    std::string_view value_param;
};

[[nodiscard]] GtestName gtest_name(const TestDescriptor& test);

class Reporter;

// GoogleTest's console report on `out`, and its listing (--gtest_list_tests):
// each suite's name and a dot, then its tests indented, with the type or
// value they were made for.
[[nodiscard]] std::unique_ptr<Reporter> make_gtest_console_reporter(std::ostream& out,
                                                                    const ReportSettings& settings);

// GoogleTest's XML or JSON document of the run, written whole to `place`
// when the run ends; `place` outlives the listener.
[[nodiscard]] std::unique_ptr<Listener> make_gtest_document(GtestOutputFormat format,
                                                            const OutputPlace& place);

}  // namespace harness::detail
