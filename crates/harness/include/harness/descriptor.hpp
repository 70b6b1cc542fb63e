#pragma once

// The record a test table is made of. A table is a static array of pointers to
// descriptors; the harness never copies or changes a descriptor.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace harness {

// What a test function hands back: success, or a failure message. A failed
// check does not come back this way: it ends the test function at once.
using TestOutcome = std::expected<void, std::string>;
using TestFunction = TestOutcome (*)();

enum class TestKind : std::uint8_t { Unit, Integration, Doc, Other };

// Whether a test is expected to fail, and how.
struct ExpectedFailure {
    enum class Kind : std::uint8_t {
        None,             // the test must complete
        Any,              // the test must fail, with any message
        MessageContains,  // the test must fail with a message that contains `text`
    };
    Kind kind = Kind::None;
    std::string_view text{};
};

struct TestDescriptor {
    std::string_view name;
    bool ignored = false;
    std::optional<std::string_view> ignore_message{};
    std::string_view source_file;
    std::uint32_t start_line = 0;
    std::uint32_t start_column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 0;
    ExpectedFailure expected_failure{};
    bool compile_fail = false;
    bool no_run = false;
    TestKind kind = TestKind::Unit;
    TestFunction function = nullptr;
    // Free text shown beside the name in listings (any UTF-8); empty for none.
    // The name stays what filters, discovery and reports select by.
    std::string_view display_name{};
    // Labels a tag filter selects by and CTest discovery turns into LABELS.
    std::span<const std::string_view> tags{};
};

}  // namespace harness
