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

#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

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

private:
    static void add(std::string_view name, TestFunction function, const std::string& row,
                    const TestOptions& options, std::source_location where) noexcept {
        static_cast<void>(register_member(name, function, options, where, {.row_name = row}));
    }
};

}  // namespace detail
}  // namespace harness

#define HARNESS_DETAIL_TYPED_TEST(name, type_list, id, ...)                       \
    template <class TestType>                                                     \
    static void id();                                                             \
    [[maybe_unused]] static const ::harness::detail::TypedRegistration<type_list> \
        HARNESS_DETAIL_TEST_CONCAT(id, _registration){                            \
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
