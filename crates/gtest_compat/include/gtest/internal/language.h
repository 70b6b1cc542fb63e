#pragma once

// What the front end's headers need from the language, for a suite built in
// C++14 as much as in C++17 and later: a suite keeps the standard it asks
// for, and with it the tests its own #if __cplusplus guards select.
//
// The functions defined in the front end's library take texts as a
// TextView of their own, never a standard view, so one library serves
// every standard a suite is built in.

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#if __cplusplus >= 201703L
#include <string_view>
#endif

// The attributes C++17 added, where the suite's standard has them; before
// it, a result goes unchecked and "unused" is the compiler's own mark.
#if __cplusplus >= 201703L
#define GTEST_COMPAT_NODISCARD_ [[nodiscard]]
#define GTEST_COMPAT_UNUSED_ [[maybe_unused]]
#else
#define GTEST_COMPAT_NODISCARD_
#define GTEST_COMPAT_UNUSED_ __attribute__((unused))
#endif

namespace testing {
namespace internal {

// The void of a set of well-formed types, as C++17 names std::void_t; a
// struct, so that a type that does not compile removes the specialisation.
template <class... Ts>
struct MakeVoid {
    using type = void;
};
template <class... Ts>
using VoidT = typename MakeVoid<Ts...>::type;

// A choice made at compile time, for overloads on true and false (C++17's
// std::bool_constant); a condition with < or > in it goes in parentheses.
template <bool Condition>
using BoolTag = std::integral_constant<bool, Condition>;

// A text's units and their count, borrowed from the caller.
template <class Char>
struct BasicTextView {
    const Char* data = nullptr;
    std::size_t size = 0;

    constexpr BasicTextView() noexcept = default;
    constexpr BasicTextView(const Char* text, std::size_t count) noexcept
        : data(text), size(count) {}
    BasicTextView(const Char* text) noexcept  // NOLINT(google-explicit-constructor)
        : data(text), size(std::char_traits<Char>::length(text)) {}
    template <class Traits, class Allocator>
    BasicTextView(  // NOLINT(google-explicit-constructor)
        const std::basic_string<Char, Traits, Allocator>& text) noexcept
        : data(text.data()), size(text.size()) {}
#if __cplusplus >= 201703L
    constexpr BasicTextView(  // NOLINT(google-explicit-constructor)
        std::basic_string_view<Char> text) noexcept
        : data(text.data()), size(text.size()) {}
    constexpr operator std::basic_string_view<Char>() const noexcept {  // NOLINT
        return {data, size};
    }
#endif
};
using TextView = BasicTextView<char>;
using WideTextView = BasicTextView<wchar_t>;
using U32TextView = BasicTextView<char32_t>;

}  // namespace internal
}  // namespace testing
