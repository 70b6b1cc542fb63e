#pragma once

// How a failure message shows a value. Every type can be shown: a type
// without a text form of its own gets its bytes or a placeholder, never a
// compile error, so any two values that can be compared can be checked.

#include <concepts>
#include <cstddef>
#include <cstring>
#include <expected>
#include <optional>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace harness {
namespace detail {

// Appends `text` in double quotes, with quotes, backslashes and control
// characters escaped and bytes that are not UTF-8 shown as \x{..}, so a
// failure message always shows exactly which bytes differed.
void append_quoted(std::string& out, std::string_view text);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
concept Streamable = requires(std::ostream& os, const T& value) { os << value; };

// A debug form found next to the type (argument-dependent lookup): how a
// library offers its types a text form without depending on iostreams.
template <class T>
concept HasDebugForm = requires(const T& value) {
    { debug_form(value) } -> std::convertible_to<std::string>;
};

template <class T>
concept TupleLike = requires { std::tuple_size<T>::value; };

template <class T>
concept Text = std::is_convertible_v<const T&, std::string_view>;

// "{4 bytes: 2a 00 00 00}", at most the first 32 bytes, then "...".
void append_bytes(std::string& out, const unsigned char* bytes, std::size_t size);
// "{24-byte value without a text form}".
void append_placeholder(std::string& out, std::size_t size);
// The shortest form that reads back as the same value: 0.30000000000000004,
// 1e+100, inf, nan.
void append_floating(std::string& out, double value);
void append_floating(std::string& out, float value);
void append_floating(std::string& out, long double value);
// "std::byte{0x2a}".
void append_byte(std::string& out, std::byte value);

// std::variant without its header: the active alternative is found by
// argument-dependent lookup of visit.
template <class T>
concept VariantLike = requires(const T& value) {
    { value.index() } -> std::convertible_to<std::size_t>;
    { value.valueless_by_exception() } -> std::same_as<bool>;
};

template <class T>
concept Utf8Text = std::is_convertible_v<const T&, std::u8string_view>;

}  // namespace detail

template <class T>
void render(std::string& out, const T& value);

namespace detail {

// A text quoted, whatever its characters; a null pointer to one as nullptr.
template <class T>
void render_text(std::string& out, const T& value) {
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            out += "nullptr";
            return;
        }
    }
    if constexpr (Text<T>) {
        append_quoted(out, std::string_view(value));
    } else {
        const std::u8string_view text(value);
        append_quoted(out,
                      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
}

template <class T>
void render_expected(std::string& out, const T& value) {
    if (value) {
        if constexpr (std::is_void_v<typename T::value_type>) {
            out += "(value)";
        } else {
            render(out, *value);
        }
    } else {
        out += "unexpected(";
        render(out, value.error());
        out += ')';
    }
}

template <class T>
void render_variant(std::string& out, const T& value) {
    if (value.valueless_by_exception()) {
        out += "valueless_by_exception";
    } else {
        visit([&out](const auto& alternative) { render(out, alternative); }, value);
    }
}

// "[a, b]" for a range, "(a, b)" for a tuple.
template <class T>
void render_range(std::string& out, const T& value) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
        out += first ? "" : ", ";
        first = false;
        render(out, element);
    }
    out += ']';
}

template <class T>
void render_tuple(std::string& out, const T& value) {
    out += '(';
    std::apply(
        [&out](const auto&... elements) {
            bool first = true;
            ((out += first ? "" : ", ", first = false, render(out, elements)), ...);
        },
        value);
    out += ')';
}

}  // namespace detail

// Text form of a value in a failure message, by the first rule that fits:
//   - flags as true/false, texts (char8_t ones too) quoted as append_quoted
//     does, a null character pointer and nullptr as nullptr, std::nullopt
//     as nullopt;
//   - an optional as "absent" or its value;
//   - integers in decimal, floating values in the shortest form that reads
//     back as the same value, std::byte as std::byte{0x2a};
//   - a value with a debug_form(value) beside its type (found by
//     argument-dependent lookup), as that form;
//   - a value with an operator<<, through it (enumerations too);
//   - other enumerations as their underlying number;
//   - an expected as its value or "unexpected(ERROR)";
//   - a variant as its active alternative (valueless_by_exception when it
//     has none);
//   - a range as "[a, b, c]", a pair or tuple as "(a, b)", each element by
//     these rules;
//   - any other value as its bytes when they say all there is to say (a
//     trivially copyable type without padding), else a placeholder with its
//     size.
// The forms are for people; none but the quoted texts is a contract.
template <class T>
void render(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out += "nullptr";
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        out += "nullopt";
    } else if constexpr (std::is_same_v<T, std::byte>) {
        detail::append_byte(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        detail::append_floating(out, value);
    } else if constexpr (detail::Text<T> || detail::Utf8Text<T>) {
        detail::render_text(out, value);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) {
            render(out, *value);
        } else {
            out += "absent";
        }
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (detail::HasDebugForm<T>) {
        out += std::string(debug_form(value));
    } else if constexpr (detail::Streamable<T>) {
        std::ostringstream os;
        os << value;
        out += std::move(os).str();
    } else if constexpr (std::is_enum_v<T>) {
        out += std::to_string(std::to_underlying(value));
    } else if constexpr (detail::IsExpected<T>::value) {
        detail::render_expected(out, value);
    } else if constexpr (detail::VariantLike<T>) {
        detail::render_variant(out, value);
    } else if constexpr (std::ranges::input_range<const T>) {
        detail::render_range(out, value);
    } else if constexpr (detail::TupleLike<T>) {
        detail::render_tuple(out, value);
    } else if constexpr (std::is_trivially_copyable_v<T> &&
                         std::has_unique_object_representations_v<T>) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        detail::append_bytes(out, bytes, sizeof(T));
    } else {
        detail::append_placeholder(out, sizeof(T));
    }
}

template <class T>
[[nodiscard]] std::string render(const T& value) {
    std::string out;
    render(out, value);
    return out;
}

}  // namespace harness
