/*
 * Splits a test's name and display name into the suite, test, type and value that the GoogleTest
 * reports show, and builds such a display name from a type and a value. Both directions use the
 * markers below, so a change to one marker changes writing and parsing together.
 */
#include <harness/front_end.hpp>

#include "reporters/gtest_report.hpp"

namespace harness::detail {
namespace {

constexpr std::string_view kTypeParam = "TypeParam = ";
constexpr std::string_view kValueParam = "GetParam() = ";
// Between the two when a test has both (one a program registered): no type's
// name holds " = ", so the first one after the type ends it.
constexpr std::string_view kBothSeparator = ", GetParam() = ";

}  // namespace

GtestName gtest_name(const TestDescriptor& test) {
    GtestName name;
    // The first dot splits the name: "Prefix/Suite.Name/0" gives "Prefix/Suite" and "Name/0".
    // Without a dot the suite stays empty and the whole name is the test.
    const std::size_t dot = test.name.find('.');
    name.suite = dot == std::string_view::npos ? std::string_view() : test.name.substr(0, dot);
    name.test = dot == std::string_view::npos ? test.name : test.name.substr(dot + 1);
    const std::string_view shown = test.display_name;
    if (shown.starts_with(kTypeParam)) {
        name.type_param = shown.substr(kTypeParam.size());
        // "TypeParam = int, GetParam() = 4" has left "int, GetParam() = 4" here. The value is cut
        // out first, since shortening the type drops it from the view.
        if (const std::size_t both = name.type_param.find(kBothSeparator);
            both != std::string_view::npos) {
            name.value_param = name.type_param.substr(both + kBothSeparator.size());
            name.type_param = name.type_param.substr(0, both);
        }
    } else if (shown.starts_with(kValueParam)) {
        name.value_param = shown.substr(kValueParam.size());
    }
    return name;
}

}  // namespace harness::detail

namespace harness {

std::string front_end_display_name(std::string_view type_param, std::string_view value_param) {
    if (!type_param.empty() && !value_param.empty()) {
        return std::string(detail::kTypeParam) + std::string(type_param) +
               std::string(detail::kBothSeparator) + std::string(value_param);
    }
    if (!type_param.empty()) {
        return std::string(detail::kTypeParam) + std::string(type_param);
    }
    if (!value_param.empty()) {
        return std::string(detail::kValueParam) + std::string(value_param);
    }
    return {};
}

}  // namespace harness
