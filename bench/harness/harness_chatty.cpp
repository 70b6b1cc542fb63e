// Chatty tests through the project's harness, to be timed and measured as a
// whole process: CHATTY_TESTS tests (default 1,000), each writing
// CHATTY_BYTES bytes (default 1,000,000) in lines of 100 bytes, and passing.
// CHATTY_WRITE says how each line is written: "insert" (default,
// std::cout << line), "write" (std::cout.write) or "printf". Takes the
// harness's usual command line: --no-capture lets the output through,
// --test-threads sets the threads.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <harness/harness.hpp>

#include "scale_test_body.hpp"

namespace {

enum class Write : std::uint8_t { Insert, Write, Printf };

std::size_t g_bytes = 0;
Write g_write = Write::Insert;

std::size_t from_environment(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::strtoul(value, nullptr, 10);
}

void write_lines() {
    const std::string line(99, 'x');
    const std::string text = line + '\n';
    for (std::size_t written = 0; written < g_bytes; written += text.size()) {
        switch (g_write) {
            case Write::Insert:
                std::cout << text;
                break;
            case Write::Write:
                std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
                break;
            case Write::Printf:
                std::printf("%s", text.c_str());
                break;
        }
    }
}

harness::TestOutcome chatty_test() {
    return harness::run_body(write_lines);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = from_environment("CHATTY_TESTS", 1'000);
    g_bytes = from_environment("CHATTY_BYTES", 1'000'000);
    const char* write = std::getenv("CHATTY_WRITE");
    const std::string_view how = write == nullptr ? "insert" : write;
    g_write = how == "write" ? Write::Write : how == "printf" ? Write::Printf : Write::Insert;
    // The harness keeps views of the names, so they live until main returns.
    std::vector<std::string> names;
    std::vector<harness::TestDescriptor> descriptors;
    std::vector<const harness::TestDescriptor*> table;
    names.reserve(count);
    descriptors.reserve(count);
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(bench::scale_test_name("chatty::test_", i));
        descriptors.push_back({
            .name = names.back(),
            .source_file = __FILE__,
            .kind = harness::TestKind::Unit,
            .function = &chatty_test,
        });
        table.push_back(&descriptors.back());
    }
    return harness::test_main_static(argc, argv, table);
}
