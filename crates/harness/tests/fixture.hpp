#pragma once

// Helpers for tests that run the fixture table (fixture_main.cpp).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace harness::testing {

// The line of the fixture's source on which `text` stands, so expected
// reports follow the fixture's layout.
inline std::string fixture_line_of(std::string_view text) {
    std::ifstream source(HARNESS_FIXTURE_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (line.find(text) != std::string::npos) {
            return std::to_string(number);
        }
    }
    ADD_FAILURE() << "not in the fixture: " << text;
    return "?";
}

// Puts the lines of the fixture's failing checks into an expected report:
// @PLAIN@, @EQUALITY@ and @OTHER@ stand for them.
inline std::string with_fixture_lines(std::string report) {
    const std::pair<std::string_view, std::string> marks[] = {
        {"@PLAIN@", fixture_line_of("HARNESS_CHECK(1 + 1 == 3)")},
        {"@EQUALITY@", fixture_line_of("harness::check_eq(actual,")},
        {"@OTHER@", fixture_line_of("harness::fail(\"something else\")")},
    };
    for (const auto& [mark, line] : marks) {
        for (auto at = report.find(mark); at != std::string::npos; at = report.find(mark)) {
            report.replace(at, mark.size(), line);
        }
    }
    return report;
}

}  // namespace harness::testing
