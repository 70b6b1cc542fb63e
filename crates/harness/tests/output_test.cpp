// Runs the output fixture (output_fixture_main.cpp) as a real process: what
// tests write through C stdio is captured like the C++ streams, and output
// of any size reaches its test's section whole, or with --no-capture the
// terminal in whole lines.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using harness::testing::normalise_report;
using harness::testing::ProcessOptions;
using harness::testing::ProcessResult;
using harness::testing::run_process;

// What each test of the stdio table writes, in the order it writes it.
constexpr const char* kStdioText = "printf 1\ncout\nputs\nfwrite\n!\nfputs and cout on one line\n";

// With capture on, a failing test's message goes into its section, after the captured text and set
// off by a blank line. The cases that capture therefore expect an empty standard error.
std::string failed_section() {
    return std::string("---- prints_with_stdio_then_fails stdout ----\n") + kStdioText +
           "\nthread 'prints_with_stdio_then_fails' failed:\nfailed after printing\n\n";
}

// The `<TIME>` here is what normalise_report puts in place of the measured seconds, so this text
// matches only a report that went through it.
std::string summary() {
    return "\nfailures:\n    prints_with_stdio_then_fails\n\n"
           "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in <TIME>s\n\n";
}

TEST(HarnessOutput, CapturesCStdioLikeTheStreams) {
    struct Case {
        const char* title;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // Each case asks for one test thread, which fixes the order of the tests. That lets the whole
    // report be compared as one string; on several threads the result lines could swap.
    const Case cases[] = {
        {"captured, in the order written, apart from the report",
         {"--test-threads", "1"},
         "\nrunning 2 tests\ntest prints_with_stdio_then_fails ... FAILED\n"
         "test prints_with_stdio_then_passes ... ok\n\nfailures:\n\n" +
             failed_section() + summary(),
         ""},
        {"a passing test's, shown on request",
         {"--test-threads", "1", "--show-output"},
         "\nrunning 2 tests\ntest prints_with_stdio_then_fails ... FAILED\n"
         "test prints_with_stdio_then_passes ... ok\n\nsuccesses:\n\n"
         "---- prints_with_stdio_then_passes stdout ----\n" +
             std::string(kStdioText) +
             "\n\nsuccesses:\n    prints_with_stdio_then_passes\n\nfailures:\n\n" +
             failed_section() + summary(),
         ""},
        {"without capture, where each test writes it",
         {"--test-threads", "1", "--no-capture"},
         "\nrunning 2 tests\ntest prints_with_stdio_then_fails ... " + std::string(kStdioText) +
             "FAILED\ntest prints_with_stdio_then_passes ... " + kStdioText + "ok\n\nfailures:\n" +
             summary(),
         "\nthread 'prints_with_stdio_then_fails' failed:\nfailed after printing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ProcessResult result = run_process(HARNESS_OUTPUT_FIXTURE, c.args);
        // The table holds one test that fails on purpose, so the run ends with 101 however its
        // output is shown.
        EXPECT_EQ(result.exit_status, 101);
        EXPECT_EQ(normalise_report(result.out), c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// The chatty table: tests on many threads writing past a capture chunk each,
// through both std::cout and printf.
constexpr std::size_t kChattyTests = 24;
// A line is 17 bytes and its number, so 8000 lines make 136000 + 30890 = 166890 bytes per test,
// and about 4 MB over 24 tests.
constexpr std::size_t kChattyLines = 8000;

// The fixture gets the same two constants that chatty_text and the loops below count with, so what
// is written and what is expected change together.
ProcessResult run_chatty(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.env = {{"HARNESS_FIXTURE_TABLE", "chatty"},
                   {"HARNESS_FIXTURE_COUNT", std::to_string(kChattyTests)},
                   {"HARNESS_FIXTURE_LINES", std::to_string(kChattyLines)}};
    return run_process(HARNESS_OUTPUT_FIXTURE, args, options);
}

// The number is padded to three digits (7 gives `chatty_007`), so for fewer than 1000 tests no
// name is the start of another and a search cannot hit the wrong section.
std::string chatty_name(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "chatty_%03zu", i);
    return name;
}

std::string chatty_text(const std::string& name) {
    std::string text;
    for (std::size_t line = 0; line < kChattyLines; ++line) {
        text += name + " line " + std::to_string(line) + "\n";
    }
    return text;
}

TEST(HarnessOutput, KeepsMuchOutputWholeOnManyThreads) {
    const ProcessResult result = run_chatty({"--test-threads", "8", "--show-output"});
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.err, "");
    for (std::size_t i = 0; i < kChattyTests; ++i) {
        const std::string name = chatty_name(i);
        SCOPED_TRACE(name);
        std::string section = "---- " + name + " stdout ----\n" + chatty_text(name);
        // Tests 0, 3, 6 and so on up to 21 are expected to fail, 8 of the 24, and their message
        // closes the section.
        if (i % 3 == 0) {
            section += "\nthread '" + name + "' failed:\n" + name + " failed\n";
        }
        // A section ends where the next begins, or the list of names.
        section += '\n';
        // The section is looked up as one unbroken string: a lost line, or one from another thread
        // in between, makes the search fail.
        const std::size_t at = result.out.find(section);
        ASSERT_NE(at, std::string::npos);
        const std::string next = result.out.substr(at + section.size(), 5);
        EXPECT_TRUE(next == "---- " || next.starts_with('\n')) << next;
    }
}

// Without capture the tests' lines may mix, so there is no section to look for. Instead the lines
// are sorted by the name they start with, and each name's numbers must count up from 0.
TEST(HarnessOutput, LetsMuchOutputThroughInWholeLines) {
    const ProcessResult result = run_chatty({"--test-threads", "8", "--no-capture"});
    EXPECT_EQ(result.exit_status, 101);
    // Each test's lines arrive whole and in order, whatever comes between.
    std::map<std::string, std::size_t> next_line;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("chatty_")) {
            continue;
        }
        const std::string name = line.substr(0, line.find(' '));
        EXPECT_EQ(line, name + " line " + std::to_string(next_line[name]));
        ++next_line[name];
    }
    // The loop above would not notice a test that wrote nothing or lost its last lines; the number
    // of names and the final counts do.
    ASSERT_EQ(next_line.size(), kChattyTests);
    for (const auto& [name, count] : next_line) {
        EXPECT_EQ(count, kChattyLines) << name;
    }
}

}  // namespace
