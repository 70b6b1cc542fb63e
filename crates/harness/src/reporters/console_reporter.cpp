/*
 * Writes the start line, the long-running notice, the coloured result words and the closing report
 * for the console formats. Everything goes straight to the shared stream `out_`, and `settings_`
 * decides on colour, test times and the section of successes. `write_colored` is the one place
 * that emits escape codes. `run_finish` works from the finished record alone, so this code keeps
 * no tallies of its own between calls.
 */
#include "reporters/console_reporter.hpp"

#include <algorithm>
#include <cstdio>

#include "io/text.hpp"

namespace harness::detail {
namespace {

// A threshold in seconds without trailing zeros: "60", or "0.25" for a
// short test-only threshold.
std::string whole_or_fraction(std::chrono::milliseconds threshold) {
    std::string text = std::to_string(threshold.count() / 1000);
    // The remainder is printed with three digits and then stripped: 250 ms gives "0" and ".250",
    // so "0.25", while 5 ms gives "0.005". A nonzero remainder has a nonzero digit, which ends the
    // loop before it reaches the point.
    if (const auto millis = threshold.count() % 1000; millis != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
        std::string_view digits(fraction);
        while (digits.back() == '0') {
            digits.remove_suffix(1);
        }
        text += digits;
    }
    return text;
}

}  // namespace

void ConsoleReporter::run_start(std::size_t tests, std::optional<std::uint64_t> shuffle_seed) {
    out_ << "\nrunning " << tests << (tests == 1 ? " test" : " tests");
    if (shuffle_seed) {
        out_ << " (shuffle seed: " << *shuffle_seed << ')';
    }
    out_ << '\n';
}

void ConsoleReporter::test_running_long(const TestDescriptor& test,
                                        std::chrono::milliseconds threshold) {
    out_ << "test " << test.name << " has been running for over " << whole_or_fraction(threshold)
         << " seconds\n";
}

void ConsoleReporter::run_finish(const RunSummary& record) {
    if (settings_.show_output) {
        write_section("successes", record.successes);
    }
    // The section depends on the count, not on the list, so a record with failures listed but a
    // failed count of zero shows none of them.
    if (record.counts.failed != 0) {
        write_section("failures", record.failures);
    }
    for (const std::string& failure : record.failures_outside_tests) {
        out_ << '\n' << failure << '\n';
    }
    const Counts& c = record.counts;
    out_ << "\ntest result: ";
    // The verdict comes from the record as a whole, not from the failed count printed beside it.
    if (!record.failed()) {
        write_colored("ok", Color::Green);
    } else {
        write_colored("FAILED", Color::Red);
    }
    out_ << ". " << c.passed << " passed; " << c.failed << " failed; " << c.ignored << " ignored; "
         << c.measured << " measured; " << c.filtered_out << " filtered out; finished in "
         << seconds(record.elapsed, 2) << "s\n\n";
}

void ConsoleReporter::write_colored(std::string_view word, Color color) {
    if (!settings_.color) {
        out_ << word;
        return;
    }
    // Indexed by the value of `Color`, so the order must match the enum: green, red, yellow.
    constexpr std::string_view kCodes[] = {"\x1b[32m", "\x1b[31m", "\x1b[33m"};
    out_ << kCodes[static_cast<std::size_t>(color)] << word << "\x1b[0m";
}

void ConsoleReporter::write_result_word(const TestDescriptor& test, const TestResult& result) {
    switch (result.status) {
        case Verdict::Passed:
            write_colored("ok", Color::Green);
            break;
        case Verdict::Failed:
            write_colored("FAILED", Color::Red);
            if (result.time_limit_exceeded) {
                out_ << " (time limit exceeded)";
            }
            break;
        case Verdict::Ignored:
            write_colored("ignored", Color::Yellow);
            if (const auto reason = ignore_reason(test, result)) {
                out_ << ", " << *reason;
            }
            // Returns before the time is added: an ignored test shows its reason, if any, but no
            // duration.
            return;
    }
    if (settings_.report_time) {
        const std::string time = " <" + seconds(result.duration, 3) + "s>";
        const TimeThreshold& limit = settings_.limits.of(test.kind);
        // Both limits are inclusive, and the critical one is tested first so that a time past both
        // turns red, not yellow.
        if (result.duration >= limit.critical) {
            write_colored(time, Color::Red);
        } else if (result.duration >= limit.warn) {
            write_colored(time, Color::Yellow);
        } else {
            out_ << time;
        }
    }
}

void ConsoleReporter::write_section(std::string_view title,
                                    const std::vector<SectionEntry>& tests) {
    out_ << '\n' << title << ":\n";
    // The title is written twice, above the outputs and again above the names, even when no test
    // has output.
    const bool any_output =
        std::ranges::any_of(tests, [](const SectionEntry& f) { return !f.output.empty(); });
    if (any_output) {
        out_ << '\n';
        for (const SectionEntry& f : tests) {
            if (!f.output.empty()) {
                out_ << "---- " << f.test->name << " stdout ----\n" << f.output << '\n';
            }
        }
    }
    out_ << '\n' << title << ":\n";
    // Sorts views of the names, leaving the record in its own order, which the outputs above
    // follow.
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const SectionEntry& f : tests) {
        names.push_back(f.test->name);
    }
    std::ranges::sort(names);
    for (const std::string_view name : names) {
        out_ << "    " << name << '\n';
    }
}

}  // namespace harness::detail
