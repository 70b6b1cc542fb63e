// A test-only table for the harness's tests of output: tests that write
// through C stdio as well as the C++ streams, and tests that write much.
// HARNESS_FIXTURE_TABLE picks the table:
//   (unset)  tests that write with printf, puts, fwrite, putchar and fputs
//            between writes to std::cout, one passing and one failing;
//   chatty   HARNESS_FIXTURE_COUNT tests (default 24), each writing
//            HARNESS_FIXTURE_LINES numbered lines (default 8000) that name
//            it, alternately through std::cout and printf; every third one
//            then fails.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <harness/harness.hpp>

namespace {

void write_through_stdio() {
    std::printf("printf %d\n", 1);
    std::cout << "cout\n";
    std::puts("puts");
    std::fwrite("fwrite\n", 1, 7, stdout);
    std::putchar('!');
    std::putchar('\n');
    std::fputs("fputs", stdout);
    std::cout << " and cout on one line\n" << std::flush;
}

harness::TestOutcome prints_with_stdio_then_passes() {
    write_through_stdio();
    return {};
}

harness::TestOutcome prints_with_stdio_then_fails() {
    write_through_stdio();
    return std::unexpected(std::string("failed after printing"));
}

constexpr harness::TestDescriptor test(std::string_view name, harness::TestFunction function) {
    harness::TestDescriptor d;
    d.name = name;
    d.source_file = "crates/harness/tests/output_fixture_main.cpp";
    d.kind = harness::TestKind::Unit;
    d.function = function;
    return d;
}

constexpr harness::TestDescriptor kPasses =
    test("prints_with_stdio_then_passes", &prints_with_stdio_then_passes);
constexpr harness::TestDescriptor kFails =
    test("prints_with_stdio_then_fails", &prints_with_stdio_then_fails);
constexpr const harness::TestDescriptor* kStdio[] = {&kPasses, &kFails};

std::size_t env_count(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::stoul(value);
}

// The chatty table.
std::vector<std::string> g_names;
std::vector<harness::TestDescriptor> g_descriptors;
std::vector<const harness::TestDescriptor*> g_table;
std::size_t g_lines = 0;

harness::TestOutcome chatty() {
    const std::string name(harness::current_test_name());
    for (std::size_t line = 0; line < g_lines; ++line) {
        if (line % 2 == 0) {
            std::cout << name << " line " << line << '\n';
        } else {
            std::printf("%s line %zu\n", name.c_str(), line);
        }
    }
    const std::size_t number = std::stoul(name.substr(name.rfind('_') + 1));
    if (number % 3 == 0) {
        return std::unexpected(name + " failed");
    }
    return {};
}

void build_chatty_table() {
    const std::size_t count = env_count("HARNESS_FIXTURE_COUNT", 24);
    g_lines = env_count("HARNESS_FIXTURE_LINES", 8000);
    g_names.reserve(count);
    g_descriptors.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "chatty_%03zu", i);
        g_names.emplace_back(name);
        g_descriptors.push_back(test(g_names.back(), &chatty));
        g_table.push_back(&g_descriptors.back());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* table = std::getenv("HARNESS_FIXTURE_TABLE");
    if (table != nullptr && std::string_view(table) == "chatty") {
        build_chatty_table();
        return harness::test_main_static(argc, argv, g_table);
    }
    return harness::test_main_static(argc, argv, kStdio);
}
