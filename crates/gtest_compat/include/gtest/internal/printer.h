#pragma once

// How a value reads in a failure message, a parameter's name and
// testing::PrintToString, by the first rule that fits:
//   - a PrintTo(const T&, std::ostream*) found beside the type;
//   - a container (begin and end) as "{ 1, 2 }", at most 32 elements then
//     "...", and a C array the same way (a char array as a quoted text);
//   - flags as true/false, characters as 'a' (97, 0x61), texts quoted with
//     C escapes, a null text or pointer as NULL, nullptr as (nullptr);
//   - pairs and tuples as "(1, 2)", an optional as "(3)" or "(nullopt)", a
//     variant as its alternative's type, index and value;
//   - a value with an operator<<, through it (an unscoped enumeration as its
//     number);
//   - any other value as its bytes: "4-byte object <01-00 00-00>".

#include <gtest/internal/platform.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace testing {
namespace internal {

// The out-of-line forms, so each translation unit instantiates little.
void PrintCharTo(char32_t value, std::string_view prefix, std::ostream* os);
// `code` as a character literal, then `number` (the value in its own type).
void PrintNarrowCharTo(unsigned char code, long long number, std::ostream* os);
// A text quoted with C escapes; one that holds UTF-8 beyond ASCII is shown
// as text too, on a line of its own.
void PrintQuotedTo(std::string_view text, std::string_view prefix, std::ostream* os);
void PrintWideQuotedTo(std::wstring_view text, std::ostream* os);
void PrintCodeUnitsQuotedTo(std::u32string_view text, std::string_view prefix, std::ostream* os);
void PrintBytesTo(const unsigned char* bytes, std::size_t size, std::ostream* os);
void PrintAddressTo(std::uintptr_t address, std::ostream* os);
void PrintFloatingTo(long double value, int digits, std::ostream* os);
[[nodiscard]] std::string TypeName(const std::type_info& type);
// What a program built without run-time type information reads for a type.
[[nodiscard]] std::string UnnamedType();

// A type's readable name; without run-time type information (-fno-rtti)
// typeid does not compile, and every type reads as "<type>".
template <class T>
[[nodiscard]] std::string TypeNameOf() {
#if GTEST_HAS_RTTI
    return TypeName(typeid(T));
#else
    return UnnamedType();
#endif
}

// The elements a container shows before "...".
inline constexpr std::size_t kMaxPrintedElements = 32;

// What a type offers, found as C++17 finds it: an expression that does not
// compile for the type leaves the trait false.
template <class T, class = void>
struct HasPrintToTrait : std::false_type {};
template <class T>
struct HasPrintToTrait<
    T, std::void_t<decltype(PrintTo(std::declval<const T&>(), std::declval<std::ostream*>()))>>
    : std::true_type {};
template <class T>
inline constexpr bool HasPrintTo = HasPrintToTrait<T>::value;

template <class T, class = void>
struct StreamableTrait : std::false_type {};
template <class T>
struct StreamableTrait<
    T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};
template <class T>
inline constexpr bool Streamable = StreamableTrait<T>::value;

template <class T, class = void>
struct ContainerTrait : std::false_type {};
template <class T>
struct ContainerTrait<T, std::void_t<decltype(std::begin(std::declval<const T&>())),
                                     decltype(std::end(std::declval<const T&>()))>>
    : std::true_type {};
template <class T>
inline constexpr bool Container = ContainerTrait<T>::value && !std::is_array_v<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <class T>
struct IsSmartPointer : std::false_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};

template <class T, class = void>
struct TupleSizeTrait : std::false_type {};
template <class T>
struct TupleSizeTrait<T, std::void_t<decltype(std::tuple_size<T>::value)>> : std::true_type {};
template <class T>
inline constexpr bool TupleLike = TupleSizeTrait<T>::value && !Container<T>;

// A file system path: its text, not its parts (each of which is a path).
template <class T, class = void>
struct PathTrait : std::false_type {};
template <class T>
struct PathTrait<T,
                 std::void_t<typename T::string_type, decltype(std::declval<const T&>().native()),
                             decltype(std::declval<const T&>().string())>>
    : std::is_convertible<decltype(std::declval<const T&>().string()), std::string> {};
template <class T>
inline constexpr bool PathLike = PathTrait<T>::value;

template <class T>
inline constexpr bool CharPointer =
    std::is_pointer_v<T> && (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> ||
                             std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t>);

// char8_t, a character type of its own from C++20 on (in C++17 u8 texts
// are char texts).
template <class T>
inline constexpr bool IsChar8 =
#ifdef __cpp_char8_t
    std::is_same_v<T, char8_t>;
#else
    false;
#endif

template <class T>
using RemoveCvref = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
void UniversalPrint(const T& value, std::ostream* os);

// A value inside another (an element, a member of a pair): a text pointer
// shows its address and the text it points to.
template <class T>
void PrintElement(const T& value, std::ostream* os) {
    if constexpr (CharPointer<T>) {
        if (value != nullptr) {
            std::uintptr_t address = 0;
            std::memcpy(&address, static_cast<const void*>(&value), sizeof(address));
            PrintAddressTo(address, os);
            *os << " pointing to ";
        }
    }
    UniversalPrint(value, os);
}

template <class Units, class Unit>
void PrintUnitsTo(const Units& text, std::string_view prefix, std::ostream* os) {
    std::u32string units;
    for (const Unit unit : text) {
        units.push_back(static_cast<char32_t>(unit));
    }
    PrintCodeUnitsQuotedTo(units, prefix, os);
}

template <class T>
void PrintElementsTo(const T& container, std::ostream* os) {
    std::size_t count = 0;
    *os << '{';
    for (const auto& element : container) {
        *os << (count == 0 ? " " : ", ");
        if (count == kMaxPrintedElements) {
            *os << "...";
            ++count;
            break;
        }
        PrintElement(element, os);
        ++count;
    }
    *os << (count == 0 ? "}" : " }");
}

// One call an element rather than a chain of commas, which a suite built
// with every warning would read as a slip.
template <class T>
void PrintTupleElement(const T& element, std::ostream* os, bool& first) {
    *os << (first ? "" : ", ");
    first = false;
    PrintElement(element, os);
}

template <class T>
void PrintTupleTo(const T& tuple, std::ostream* os) {
    *os << '(';
    std::apply(
        [os](const auto&... elements) {
            [[maybe_unused]] bool first = true;
            (PrintTupleElement(elements, os, first), ...);
        },
        tuple);
    *os << ')';
}

template <class T>
void UniversalPrint(const T& value, std::ostream* os) {
    if constexpr (HasPrintTo<T>) {
        PrintTo(value, os);
    } else if constexpr (std::is_same_v<T, bool>) {
        *os << (value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, char>) {
        // A char reads as a byte, whatever the platform's signedness.
        PrintNarrowCharTo(static_cast<unsigned char>(value), static_cast<unsigned char>(value), os);
    } else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
        PrintNarrowCharTo(static_cast<unsigned char>(value), value, os);
    } else if constexpr (std::is_same_v<T, wchar_t>) {
        PrintCharTo(static_cast<char32_t>(value), "L", os);
    } else if constexpr (IsChar8<T> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>) {
        PrintCharTo(static_cast<char32_t>(value), {}, os);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        *os << "(nullptr)";
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        *os << "(nullopt)";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_array_v<T>) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                *os << "NULL";
                return;
            }
        }
        PrintQuotedTo(std::string_view(value), {}, os);
    } else if constexpr (std::is_convertible_v<const T&, std::wstring_view> &&
                         !std::is_array_v<T>) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                *os << "NULL";
                return;
            }
        }
        PrintWideQuotedTo(std::wstring_view(value), os);
    }
#ifdef __cpp_lib_char8_t
    else if constexpr (std::is_convertible_v<const T&, std::u8string_view> && !std::is_array_v<T> &&
                       !std::is_pointer_v<T>) {
        PrintUnitsTo<std::u8string_view, char8_t>(value, "u8", os);
    }
#endif
    else if constexpr (std::is_convertible_v<const T&, std::u16string_view> &&
                       !std::is_array_v<T> && !std::is_pointer_v<T>) {
        PrintUnitsTo<std::u16string_view, char16_t>(value, "u", os);
    } else if constexpr (std::is_convertible_v<const T&, std::u32string_view> &&
                         !std::is_array_v<T> && !std::is_pointer_v<T>) {
        PrintUnitsTo<std::u32string_view, char32_t>(value, "U", os);
    } else if constexpr (PathLike<T>) {
        PrintQuotedTo(value.string(), {}, os);
    } else if constexpr (std::is_array_v<T>) {
        using Element = std::remove_cv_t<std::remove_extent_t<T>>;
        if constexpr (std::is_same_v<Element, char>) {
            // A char array holds a text, up to its first NUL.
            std::size_t size = std::extent_v<T>;
            if (size > 0 && value[size - 1] == '\0') {
                --size;
            }
            PrintQuotedTo(std::string_view(value, size), {}, os);
        } else {
            PrintElementsTo(value, os);
        }
    } else if constexpr (Container<T>) {
        PrintElementsTo(value, os);
    } else if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T>) {
        if (value == nullptr) {
            *os << "NULL";
        } else if constexpr (std::is_pointer_v<T>) {
            std::uintptr_t address = 0;
            // The pointer itself is copied, so its own size is the one meant.
            static_assert(sizeof(address) == sizeof(T));  // NOLINT(bugprone-sizeof-expression)
            std::memcpy(&address, static_cast<const void*>(&value), sizeof(address));
            PrintAddressTo(address, os);
        } else {
            PrintBytesTo(reinterpret_cast<const unsigned char*>(&value), sizeof(T), os);
        }
    } else if constexpr (IsSmartPointer<T>::value) {
        if (value == nullptr) {
            *os << "(nullptr)";
        } else {
            *os << "(ptr = ";
            PrintAddressTo(reinterpret_cast<std::uintptr_t>(value.get()), os);
            *os << ", value = ";
            PrintElement(*value, os);
            *os << ')';
        }
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            *os << '(';
            PrintElement(*value, os);
            *os << ')';
        } else {
            *os << "(nullopt)";
        }
    } else if constexpr (IsVariant<T>::value) {
        *os << '(';
        std::visit(
            [&](const auto& alternative) {
                *os << '\'' << TypeNameOf<RemoveCvref<decltype(alternative)>>()
                    << "(index = " << value.index() << ")' with value ";
                PrintElement(alternative, os);
            },
            value);
        *os << ')';
    } else if constexpr (TupleLike<T>) {
        PrintTupleTo(value, os);
    } else if constexpr (Streamable<T>) {
        *os << value;
    } else {
        PrintBytesTo(reinterpret_cast<const unsigned char*>(std::addressof(value)), sizeof(T), os);
    }
}

// A floating value with as many digits as it takes to read back, as the
// floating-point equality assertions show both sides.
template <class T>
void PrintPreciseTo(const T& value, std::ostream* os) {
    if constexpr (std::is_same_v<T, float>) {
        PrintFloatingTo(value, 9, os);
    } else if constexpr (std::is_floating_point_v<T>) {
        PrintFloatingTo(value, 17, os);
    } else {
        UniversalPrint(value, os);
    }
}

}  // namespace internal

template <class T>
[[nodiscard]] std::string PrintToString(const T& value) {
    std::ostringstream os;
    internal::UniversalPrint(value, &os);
    return std::move(os).str();
}

}  // namespace testing
