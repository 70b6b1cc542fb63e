#pragma once

// Tests defined and registered in one step, wherever they are written:
//
//     HARNESS_TEST(parses_an_empty_list) {
//         HARNESS_CHECK_EQ(parse("").size(), 0);
//     }
//     HARNESS_TEST(talks_to_the_store, .suite = "store",
//                  .kind = harness::TestKind::Integration) { ... }
//     HARNESS_TEST(not_yet, .ignored = true, .ignore_message = "waits for the new store") {}
//     HARNESS_TEST(reads_back, .suite = "store", .display_name = "reads back what it wrote",
//                  .tags = {"slow", "db"}) { ... }
//
// Each registers a descriptor with the test's name (the identifier as
// written, after SUITE:: when a suite is given), its source file, the line and column of the macro,
// and the options given, before main runs. harness::test_main (or the service::harness_main
// library, which supplies main) runs them, beside any static table it is given.
//
// The column is where the compiler places a macro's expansion: g++ gives the
// macro's first character, clang its closing parenthesis. The end position
// is not known and is 0.
//
// A registration lives in the object file of the source that holds it, so a
// test source must be linked into the executable itself: a static library
// of tests would drop registrations nothing refers to.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include <harness/descriptor.hpp>
#include <harness/detail/concat.hpp>
#include <harness/detail/source_position.hpp>

namespace harness {

struct SuiteHooks;

// What a registered test says about itself besides its name and body. As
// designated initialisers in HARNESS_TEST they follow this order.
struct TestOptions {
    // Names the test SUITE::NAME, which groups it in reports that group
    // tests (a JUnit classname); empty for NAME alone.
    std::string_view suite = {};
    TestKind kind = TestKind::Unit;
    bool ignored = false;
    std::optional<std::string_view> ignore_message = std::nullopt;
    ExpectedFailure expected_failure = {};
    // Free text shown beside the name in listings: spaces, punctuation, any
    // UTF-8. The test is still selected by its name.
    std::string_view display_name = {};
    // Labels for tag filters and CTest LABELS: each non-empty, without
    // blanks, commas or semicolons (a run refuses other tags).
    std::initializer_list<std::string_view> tags = {};
};

// Adds a test to the registry and returns its descriptor, which stays where
// it is until the program ends. The registry keeps its own copy of the name;
// `where.file_name()` and the texts of `options` must outlive the program's
// tests (string literals do).
//
// REQUIRES: called before test_main starts, from one thread at a time, as
// the static initialisation of HARNESS_TEST does.
const TestDescriptor& register_test(std::string_view name, TestFunction function,
                                    const TestOptions& options, std::source_location where);

// A test that is one of a family (one row of a parameterised test, one
// type of a typed test, a test on a fixture): what the family needs of it.
struct FamilyMember {
    // Appended to the name after '/' (empty: the name as it is).
    std::string_view row_name = {};
    // Which row the test runs, read back with current_row(); none for a
    // test that is no row.
    std::optional<std::size_t> row = std::nullopt;
    // The per-suite set-up and tear-down the test shares, or nullptr.
    const SuiteHooks* suite = nullptr;
};

// register_test for a member of a family; `default_suite` names the suite
// when `options` names none. The registry keeps its own copy of the row name.
const TestDescriptor& register_member(std::string_view name, TestFunction function,
                                      const TestOptions& options, std::source_location where,
                                      const FamilyMember& member,
                                      std::string_view default_suite = {});
const TestDescriptor& register_member(std::string_view name, TestFunction function,
                                      const TestOptions& options,
                                      const detail::SourcePosition& where,
                                      const FamilyMember& member,
                                      std::string_view default_suite = {});

// Every registered test, in the order of registration. Valid until the next
// register_test.
[[nodiscard]] std::span<const TestDescriptor* const> registered_tests();

namespace detail {

template <void (*Body)()>
TestOutcome registered_body() {
    Body();
    return {};
}

// Registers during static initialisation, where nothing could catch an
// exception: a registration that cannot allocate ends the program.
struct Registration {
    Registration(std::string_view name, TestFunction function, const TestOptions& options,
                 std::source_location where = std::source_location::current()) noexcept {
        static_cast<void>(register_test(name, function, options, where));
    }
};

// The row of the registered test the calling thread runs (0 for a test that
// is no row).
[[nodiscard]] std::size_t current_row();

// The suite hooks of a registered test, or nullptr: how a run finds the
// fixtures its selection uses.
[[nodiscard]] const SuiteHooks* suite_of(const TestDescriptor& test);

}  // namespace detail
}  // namespace harness

// A name of its own for each test a macro defines, with the test's name in
// it for stack traces: one identifier may name tests of two suites.
#define HARNESS_DETAIL_UNIQUE(name) HARNESS_DETAIL_CONCAT(harness_test_##name##_, __COUNTER__)

#define HARNESS_DETAIL_TEST(name, id, ...)                                               \
    static void id();                                                                    \
    [[maybe_unused]] static const ::harness::detail::Registration HARNESS_DETAIL_CONCAT( \
        id, _registration){#name, &::harness::detail::registered_body<&id>,              \
                           ::harness::TestOptions{__VA_ARGS__}};                         \
    static void id()

// Defines the test `name` (an identifier) with the body that follows, and
// registers it; further arguments are TestOptions fields as designated
// initialisers.
#define HARNESS_TEST(name, ...) HARNESS_DETAIL_TEST(name, HARNESS_DETAIL_UNIQUE(name), __VA_ARGS__)
