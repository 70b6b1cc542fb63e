#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <harness/harness.hpp>
#include <harness/registry.hpp>

#include "authoring/test_table.hpp"
#include "plan/plan.hpp"

namespace harness {
namespace {

// Names and descriptors in blocks that never move, one allocation for many
// tests: a program registers thousands, and an allocation each is paid at
// every start of the program, by CTest once for every test it runs.
class NameBlocks {
public:
    // `parts` joined, ending in a NUL, and kept at that address for good.
    std::string_view join(std::initializer_list<std::string_view> parts) {
        std::size_t size = 0;
        for (const std::string_view part : parts) {
            size += part.size();
        }
        char* const at = room(size + 1);
        char* end = at;
        for (const std::string_view part : parts) {
            end = std::ranges::copy(part, end).out;
        }
        *end = '\0';
        return {at, size};
    }

private:
    static constexpr std::size_t kBlock = std::size_t{16} << 10;

    char* room(std::size_t size) {
        if (size > left_) {
            const std::size_t block = std::max(size, kBlock);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
            next_ = blocks_.back().get();
            left_ = block;
        }
        char* const at = next_;
        next_ += size;
        left_ -= size;
        return at;
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

class DescriptorBlocks {
public:
    TestDescriptor& add() {
        if (used_ == kBlock) {
            blocks_.push_back(std::make_unique<TestDescriptor[]>(kBlock));
            used_ = 0;
        }
        return blocks_.back()[used_++];
    }

private:
    static constexpr std::size_t kBlock = 64;
    std::vector<std::unique_ptr<TestDescriptor[]>> blocks_;
    std::size_t used_ = kBlock;
};

// Built during static initialisation, from many translation units in an
// unspecified order: a function-local static exists before its first use.
struct Registry {
    NameBlocks names;
    DescriptorBlocks descriptors;
    std::deque<std::vector<std::string_view>> tags;
    std::vector<const TestDescriptor*> tests;
    // The registered tests and a static table's together, where a program
    // hands test_main a table as well.
    std::vector<const TestDescriptor*> with_table;
    // By the address of a registered name, which is the running test's name:
    // a test function finds its own row without an argument.
    std::unordered_map<const char*, std::size_t> rows;
    std::unordered_map<const TestDescriptor*, const SuiteHooks*> suites;
    // The file of the test registered last: the tests of one file register
    // one after another, and its name need not be measured for each.
    std::string_view file;

    std::string_view file_of(const char* name) {
        if (name != file.data()) {
            file = name;
        }
        return file;
    }
};

// Never destroyed: tearing down thousands of names and descriptors at exit
// costs every process of the run, executors included, a page copy for each
// page it frees, and nothing may run a test after that anyway.
Registry& registry() {
    static Registry& instance = *new Registry;
    return instance;
}

// As views, so that joining a name measures none of them.
constexpr std::string_view kNone;
constexpr std::string_view kSuiteSeparator = "::";
constexpr std::string_view kRowSeparator = "/";

}  // namespace

const TestDescriptor& register_test(std::string_view name, TestFunction function,
                                    const TestOptions& options, std::source_location where) {
    return register_member(name, function, options, where, {});
}

const TestDescriptor& register_member(std::string_view name, TestFunction function,
                                      const TestOptions& options, std::source_location where,
                                      const FamilyMember& member, std::string_view default_suite) {
    return register_member(name, function, options, detail::position_of(where), member,
                           default_suite);
}

const TestDescriptor& register_member(std::string_view name, TestFunction function,
                                      const TestOptions& options,
                                      const detail::SourcePosition& where,
                                      const FamilyMember& member, std::string_view default_suite) {
    Registry& r = registry();
    const std::string_view suite = options.suite.empty() ? default_suite : options.suite;
    const bool row = !member.row_name.empty();
    const std::string_view full_name =
        r.names.join({suite, suite.empty() ? kNone : kSuiteSeparator, name,
                      row ? kRowSeparator : kNone, member.row_name});
    TestDescriptor& d = r.descriptors.add();
    d.name = full_name;
    d.ignored = options.ignored;
    d.ignore_message = options.ignore_message;
    d.source_file = r.file_of(where.file);
    d.start_line = where.line;
    d.start_column = where.column;
    d.expected_failure = options.expected_failure;
    d.kind = options.kind;
    d.function = function;
    d.display_name = options.display_name;
    if (options.tags.size() != 0) {
        d.tags = r.tags.emplace_back(options.tags);
    }
    r.tests.push_back(&d);
    if (member.row) {
        r.rows.emplace(full_name.data(), *member.row);
    }
    if (member.suite != nullptr) {
        r.suites.emplace(&d, member.suite);
    }
    return d;
}

std::span<const TestDescriptor* const> registered_tests() {
    return registry().tests;
}

namespace detail {

std::size_t current_row() {
    const Registry& r = registry();
    const auto row = r.rows.find(harness::current_test_name().data());
    return row == r.rows.end() ? 0 : row->second;
}

const SuiteHooks* suite_of(const TestDescriptor& test) {
    const Registry& r = registry();
    const auto suite = r.suites.find(&test);
    return suite == r.suites.end() ? nullptr : suite->second;
}

std::expected<std::span<const TestDescriptor* const>, std::string> tests_to_run(
    std::span<const TestDescriptor* const> table) {
    Registry& r = registry();
    // Without a table, the registry's own list: a copy of thousands of
    // pointers is pages of new memory at every start of the program.
    std::span<const TestDescriptor* const> tests = r.tests;
    if (!table.empty()) {
        r.with_table.assign(r.tests.begin(), r.tests.end());
        r.with_table.insert(r.with_table.end(), table.begin(), table.end());
        tests = r.with_table;
    }
    if (auto unique = check_unique_names(tests, TwinNaming::ByPosition); !unique) {
        return std::unexpected(std::move(unique.error()));
    }
    return tests;
}

}  // namespace detail
}  // namespace harness
