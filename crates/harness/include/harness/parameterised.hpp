#pragma once

// Tests over a list of values, each value a test of its own:
//
//     HARNESS_TEST_P(parses_a_number, harness::values(0, 7, -12)) {
//         HARNESS_CHECK_EQ(parse(std::to_string(param)), param);
//     }
//     HARNESS_TEST_P(round_trips, harness::product(harness::values("a", "bc"),
//                                                  harness::booleans()), .suite = "codec") {
//         const auto& [text, compressed] = param;
//         ...
//     }
//     HARNESS_FIXTURE_TEST_P(Store, keeps_a_row, harness::range(1, 4)) { db.write(param); ... }
//
// The values come from any range (a container of the user's, a view,
// harness::values, harness::range, harness::booleans), or harness::product
// of several: each row of a product is a tuple. The body reads the value as
// `param`. The source is read once, while the program starts.
//
// Each value is registered as NAME/VALUE, so listings, filters, discovery,
// reports and shards see it as any test: VALUE is the value's short form
// (an integer, a flag, or a text or number whose form is at most 32
// letters, digits and "_.+-"), the short forms of a tuple's elements joined
// by ',', the name harness::named gives it, and otherwise #INDEX, counted
// from 0. Every failure of a row has the line "context: parameter: VALUE"
// with the value in full. An empty source registers NAME alone, a test that
// fails and says the list is empty; a source that throws, one that says so.

#include <array>
#include <cstddef>
#include <exception>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <harness/check.hpp>
#include <harness/fixture.hpp>
#include <harness/registry.hpp>
#include <harness/render.hpp>

namespace harness {

// The values given, as a list of their common type, or of T when given.
template <class T = void, class... Items>
[[nodiscard]] auto values(Items&&... items) {
    using Value =
        std::conditional_t<std::is_void_v<T>, std::common_type_t<std::decay_t<Items>...>, T>;
    return std::vector<Value>{Value(std::forward<Items>(items))...};
}

// first, first + step, ... while below `last`.
template <class T>
[[nodiscard]] std::vector<T> range(T first, T last, T step = T(1)) {
    std::vector<T> out;
    for (T value = first; value < last; value += step) {
        out.push_back(value);
    }
    return out;
}

// false and true.
[[nodiscard]] inline std::array<bool, 2> booleans() {
    return {false, true};
}

namespace detail {
template <class Out, class... Done>
void product_rows(Out& out, const std::tuple<Done...>& done) {
    out.push_back(done);
}
template <class Out, class... Done, class First, class... Rest>
void product_rows(Out& out, const std::tuple<Done...>& done, const First& first,
                  const Rest&... rest) {
    for (const auto& value : first) {
        product_rows(out,
                     std::tuple_cat(done, std::tuple<std::remove_cvref_t<decltype(value)>>(value)),
                     rest...);
    }
}
}  // namespace detail

// Every combination of one value of each source, as tuples, the last source
// varying fastest.
template <class... Sources>
[[nodiscard]] auto product(const Sources&... sources) {
    std::vector<std::tuple<std::remove_cvref_t<decltype(*std::ranges::begin(sources))>...>> out;
    detail::product_rows(out, std::tuple<>{}, sources...);
    return out;
}

// A value with the name its row gets.
template <class T>
struct NamedValue {
    T value;
    std::string name;
};

// The values of `source`, each named by `name_of(value)`.
template <class Source, class NameOf>
[[nodiscard]] auto named(const Source& source, NameOf name_of) {
    using Value = std::remove_cvref_t<decltype(*std::ranges::begin(source))>;
    std::vector<NamedValue<Value>> out;
    if constexpr (std::ranges::sized_range<const Source>) {
        out.reserve(std::ranges::size(source));
    }
    for (const auto& value : source) {
        out.push_back({value, std::string(name_of(value))});
    }
    return out;
}

namespace detail {

template <class T>
struct IsNamedValue : std::false_type {};
template <class T>
struct IsNamedValue<NamedValue<T>> : std::true_type {};

// A row as stored: a struct around the value, so a list of flags is no
// std::vector<bool>.
template <class T>
struct Row {
    using Value = T;
    T value;
    std::string name;
};

// The short form of a rendered value as a row name, or empty when it has
// none.
[[nodiscard]] std::string short_name(std::string_view rendered);

template <class T>
std::string short_name_of(const T& value) {
    if constexpr (TupleLike<T> && !std::ranges::input_range<const T>) {
        std::string joined;
        bool complete = true;
        std::apply(
            [&](const auto&... elements) {
                bool first = true;
                ((complete = complete &&
                             [&] {
                                 const std::string part = short_name(render(elements));
                                 joined += first ? "" : ",";
                                 first = false;
                                 joined += part;
                                 return !part.empty();
                             }()),
                 ...);
            },
            value);
        return complete ? joined : std::string();
    } else {
        return short_name(render(value));
    }
}

template <class Source>
auto rows_of(const Source& source) {
    using Element = std::remove_cvref_t<decltype(*std::ranges::begin(source))>;
    if constexpr (IsNamedValue<Element>::value) {
        using Value = decltype(Element::value);
        std::vector<Row<Value>> rows;
        if constexpr (std::ranges::sized_range<const Source>) {
            rows.reserve(std::ranges::size(source));
        }
        for (const auto& named : source) {
            rows.push_back({named.value, named.name});
        }
        return rows;
    } else {
        std::vector<Row<Element>> rows;
        if constexpr (std::ranges::sized_range<const Source>) {
            rows.reserve(std::ranges::size(source));
        }
        for (const auto& value : source) {
            rows.push_back({value, short_name_of(value)});
        }
        return rows;
    }
}

// Registers one test per row, named from `names` (#INDEX where empty), or
// the failing test NAME when `names` is empty or `broken` says why the
// source could not be read.
void register_rows(std::string_view name, TestFunction function, const TestOptions& options,
                   std::source_location where, const std::vector<std::string>& names,
                   const SuiteHooks* suite, std::string_view default_suite,
                   const std::string& broken = {});

// Inside a handler of what reading a source threw: why.
[[nodiscard]] std::string source_failure();

template <class Id>
struct RowsRegistration {
    RowsRegistration(std::string_view name, const TestOptions& options, const SuiteHooks* suite,
                     std::string_view default_suite,
                     std::source_location where = std::source_location::current()) noexcept {
        std::vector<std::string> names;
        std::string broken;
        try {
            for (const auto& row : Id::rows()) {
                names.push_back(row.name);
            }
        } catch (...) {
            broken = source_failure();
        }
        register_rows(name, &Id::run_row, options, where, names, suite, default_suite, broken);
    }
};

// The rows of a fixture test, registered once the fixture's suite has its
// name (the comma below: a base is initialised before anything else runs).
template <class Id>
struct FixtureRowsRegistration : RowsRegistration<Id> {
    FixtureRowsRegistration(std::string_view fixture, std::string_view name,
                            const TestOptions& options,
                            std::source_location where = std::source_location::current()) noexcept
        : RowsRegistration<Id>((name_suite<typename Id::HarnessFixture>(fixture), name), options,
                               &suite_hooks_of<typename Id::HarnessFixture>(), fixture, where) {}
};

}  // namespace detail
}  // namespace harness

// The rows of `source`, and the type of a value.
#define HARNESS_DETAIL_ROWS(source)                                                         \
    using Param = typename decltype(::harness::detail::rows_of(source))::value_type::Value; \
    static const std::vector<::harness::detail::Row<Param>>& rows() {                       \
        static const auto rows = ::harness::detail::rows_of(source);                        \
        return rows;                                                                        \
    }                                                                                       \
    static const Param& row_value() {                                                       \
        return rows()[::harness::detail::current_row()].value;                              \
    }

#define HARNESS_DETAIL_TEST_P(name, source, id, ...)                                             \
    namespace {                                                                                  \
    struct id {                                                                                  \
        HARNESS_DETAIL_ROWS(source)                                                              \
        static void harness_body(const Param& param);                                            \
        static ::harness::TestOutcome run_row() {                                                \
            const ::harness::Context context("parameter: ", row_value());                        \
            harness_body(row_value());                                                           \
            return {};                                                                           \
        }                                                                                        \
    };                                                                                           \
    }                                                                                            \
    [[maybe_unused]] static const ::harness::detail::RowsRegistration<id> HARNESS_DETAIL_CONCAT( \
        id, _registration){#name, ::harness::TestOptions{__VA_ARGS__}, nullptr, {}};             \
    void id::harness_body([[maybe_unused]] const Param& param)

// Defines the test `name` over the values of `source`, with the body that
// follows reading one as `param`; further arguments are TestOptions fields.
#define HARNESS_TEST_P(name, source, ...) \
    HARNESS_DETAIL_TEST_P(name, source, HARNESS_DETAIL_UNIQUE(name), __VA_ARGS__)

#define HARNESS_DETAIL_FIXTURE_TEST_P(fixture, name, source, id, ...)                  \
    namespace {                                                                        \
    struct id final : fixture {                                                        \
        using HarnessFixture = fixture;                                                \
        HARNESS_DETAIL_ROWS(source)                                                    \
        void harness_body(const Param& param);                                         \
        void harness_run() {                                                           \
            harness_body(row_value());                                                 \
        }                                                                              \
        static ::harness::TestOutcome run_row() {                                      \
            const ::harness::Context context("parameter: ", row_value());              \
            return ::harness::detail::fixture_test<id>();                              \
        }                                                                              \
    };                                                                                 \
    }                                                                                  \
    [[maybe_unused]] static const ::harness::detail::FixtureRowsRegistration<id>       \
        HARNESS_DETAIL_CONCAT(id, _registration){#fixture, #name,                      \
                                                 ::harness::TestOptions{__VA_ARGS__}}; \
    void id::harness_body([[maybe_unused]] const Param& param)

// HARNESS_TEST_P on a fixture, as HARNESS_TEST_F defines a test on one: each
// row constructs the fixture, and the rows share its suite.
#define HARNESS_FIXTURE_TEST_P(fixture, name, source, ...) \
    HARNESS_DETAIL_FIXTURE_TEST_P(fixture, name, source, HARNESS_DETAIL_UNIQUE(name), __VA_ARGS__)
