#pragma once

// What the two formats a person reads have in common: the header, the
// coloured result words, the closing sections and the summary line.

#include <string_view>
#include <vector>

#include "reporters/reporter.hpp"

namespace harness::detail {

class ConsoleReporter : public Reporter {
public:
    using Reporter::Reporter;

    void run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) override;
    void test_running_long(const TestDescriptor& test,
                           std::chrono::milliseconds threshold) override;
    void run_finish(const RunSummary& record) override;

protected:
    enum class Color : std::uint8_t { Green, Red, Yellow };

    void write_colored(std::string_view word, Color color);
    // "ok", "FAILED" or "ignored" with what follows it on the result line.
    void write_result_word(const TestDescriptor& test, const TestResult& result);

private:
    void write_section(std::string_view title, const std::vector<SectionEntry>& tests);
};

}  // namespace harness::detail
