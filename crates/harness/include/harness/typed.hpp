#pragma once

// Tests over a list of types, each type a test of its own:
//
//     using Integers = harness::types<int, long, unsigned char>;
//     HARNESS_TYPED_TEST(adds_without_overflow, Integers) {
//         const TestType one = 1;
//         HARNESS_CHECK_EQ(one + one, TestType{2});
//     }
//
// The list is named first (a macro argument cannot hold the commas of a
// template's arguments); the body reads the type as `TestType`. Each type is
// registered as NAME/TYPE, TYPE as C++ spells it with no blank inside its
// template arguments ("unsigned char", "std::pair<int,long>", "std::string"
// for std::string); further arguments are TestOptions fields as for
// HARNESS_TEST.
//
// On a fixture template, each type's test runs on the fixture of that type
// (its members through `this->`, as in any template deriving from a
// dependent base), named FIXTURE::NAME/TYPE; each type's fixture is a suite
// of its own, with its own set-up and tear-down:
//
//     template <class T> struct Stack : harness::Fixture { std::vector<T> items; };
//     HARNESS_TYPED_TEST_F(Stack, starts_empty, Integers) { HARNESS_CHECK(this->items.empty()); }

#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include <harness/fixture.hpp>
#include <harness/registry.hpp>

namespace harness {

template <class... Ts>
struct types {};

namespace detail {

// The readable name of `type`, as a test name's last part.
[[nodiscard]] std::string type_row_name(const std::type_info& type);

template <class Types>
struct TypedRegistration;

template <class... Ts>
struct TypedRegistration<types<Ts...>> {
    static_assert(sizeof...(Ts) > 0, "a typed test needs at least one type");

    // `body_of(std::type_identity<T>{})`: the test function for type T.
    template <class BodyOf>
    TypedRegistration(std::string_view name, BodyOf body_of, const TestOptions& options,
                      std::source_location where = std::source_location::current()) noexcept {
        (add(name, body_of(std::type_identity<Ts>{}), type_row_name(typeid(Ts)), options, where),
         ...);
    }

    // On the fixture template whose specialisation for T is
    // `fixture_of(std::type_identity<T>{})`'s type (a pointer to it, never
    // used), named `fixture`.
    template <class BodyOf, class FixtureOf>
    TypedRegistration(std::string_view fixture, std::string_view name, BodyOf body_of,
                      FixtureOf fixture_of, const TestOptions& options,
                      std::source_location where = std::source_location::current()) noexcept {
        (add_on_fixture<std::remove_pointer_t<decltype(fixture_of(std::type_identity<Ts>{}))>>(
             fixture, name, body_of(std::type_identity<Ts>{}), type_row_name(typeid(Ts)), options,
             where),
         ...);
    }

private:
    static void add(std::string_view name, TestFunction function, const std::string& row,
                    const TestOptions& options, std::source_location where) noexcept {
        static_cast<void>(register_member(name, function, options, where, {.row_name = row}));
    }

    template <class F>
    static void add_on_fixture(std::string_view fixture, std::string_view name,
                               TestFunction function, const std::string& row,
                               const TestOptions& options, std::source_location where) noexcept {
        name_suite<F>(fixture);
        static_cast<void>(register_member(name, function, options, where,
                                          {.row_name = row, .suite = &suite_hooks_of<F>()},
                                          fixture));
    }
};

}  // namespace detail
}  // namespace harness

#define HARNESS_DETAIL_TYPED_TEST(name, type_list, id, ...)                       \
    template <class TestType>                                                     \
    static void id();                                                             \
    [[maybe_unused]] static const ::harness::detail::TypedRegistration<type_list> \
        HARNESS_DETAIL_CONCAT(id, _registration){                                 \
            #name,                                                                \
            []<class T>(std::type_identity<T>) -> ::harness::TestFunction {       \
                return &::harness::detail::registered_body<&id<T>>;               \
            },                                                                    \
            ::harness::TestOptions{__VA_ARGS__}};                                 \
    template <class TestType>                                                     \
    static void id()

// Defines the test `name` once for each type of `type_list` (a
// harness::types<...>), with the body that follows reading it as TestType.
#define HARNESS_TYPED_TEST(name, type_list, ...) \
    HARNESS_DETAIL_TYPED_TEST(name, type_list, HARNESS_DETAIL_UNIQUE(name), __VA_ARGS__)

#define HARNESS_DETAIL_TYPED_TEST_F(fixture, name, type_list, id, ...)             \
    namespace {                                                                    \
    template <class TestType>                                                      \
    struct id final : fixture<TestType> {                                          \
        using HarnessFixture = fixture<TestType>;                                  \
        void harness_body();                                                       \
        void harness_run() {                                                       \
            harness_body();                                                        \
        }                                                                          \
    };                                                                             \
    }                                                                              \
    [[maybe_unused]] static const ::harness::detail::TypedRegistration<type_list>  \
        HARNESS_DETAIL_CONCAT(id, _registration){                                  \
            #fixture, #name,                                                       \
            []<class T>(std::type_identity<T>) -> ::harness::TestFunction {        \
                return &::harness::detail::fixture_test<id<T>>;                    \
            },                                                                     \
            []<class T>(std::type_identity<T>) -> fixture<T>* { return nullptr; }, \
            ::harness::TestOptions{__VA_ARGS__}};                                  \
    template <class TestType>                                                      \
    void id<TestType>::harness_body()

// Defines the test `name` on the fixture template `fixture` once for each
// type of `type_list`, with the body that follows as a member of a type
// derived from fixture<TestType>.
#define HARNESS_TYPED_TEST_F(fixture, name, type_list, ...) \
    HARNESS_DETAIL_TYPED_TEST_F(fixture, name, type_list, HARNESS_DETAIL_UNIQUE(name), __VA_ARGS__)
