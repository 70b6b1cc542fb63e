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

namespace harness::detail {

struct ReportSettings;

// What GoogleTest's console report shows besides the run.
struct GtestConsole {
    bool brief = false;
    bool print_time = true;
    // Disabled tests run (--gtest_also_run_disabled_tests) instead of being
    // reported as disabled.
    bool run_disabled = false;
    std::optional<std::string> filter;
    // "Note: This is test shard I of N.", counting from 1.
    std::size_t shard_index = 0;
    std::size_t total_shards = 0;
    // Runs of a repeated run (0: without end); each run but in a run of
    // one is headed by its iteration, which the reporters of successive runs
    // count in one place.
    std::size_t repeat_count = 1;
    std::shared_ptr<std::size_t> iteration = std::make_shared<std::size_t>(0);
};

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
