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

#include <gtest/internal/language.h>
#include <gtest/internal/platform.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#if __cplusplus >= 201703L
#include <optional>
#include <string_view>
#include <variant>
#endif

namespace testing {
namespace internal {

// The out-of-line forms, so each translation unit instantiates little.
void PrintCharTo(char32_t value, TextView prefix, std::ostream* os);
// `code` as a character literal, then `number` (the value in its own type).
void PrintNarrowCharTo(unsigned char code, long long number, std::ostream* os);
// A text quoted with C escapes; one that holds UTF-8 beyond ASCII is shown
// as text too, on a line of its own.
void PrintQuotedTo(TextView text, TextView prefix, std::ostream* os);
void PrintWideQuotedTo(WideTextView text, std::ostream* os);
void PrintCodeUnitsQuotedTo(U32TextView text, TextView prefix, std::ostream* os);
void PrintBytesTo(const unsigned char* bytes, std::size_t size, std::ostream* os);
void PrintAddressTo(std::uintptr_t address, std::ostream* os);
void PrintFloatingTo(long double value, int digits, std::ostream* os);
GTEST_COMPAT_NODISCARD_ std::string TypeName(const std::type_info& type);
// What a program built without run-time type information reads for a type.
GTEST_COMPAT_NODISCARD_ std::string UnnamedType();

// A type's readable name; without run-time type information (-fno-rtti)
// typeid does not compile, and every type reads as "<type>".
template <class T>
GTEST_COMPAT_NODISCARD_ std::string TypeNameOf() {
#if GTEST_HAS_RTTI
    return TypeName(typeid(T));
#else
    return UnnamedType();
#endif
}

// The elements a container shows before "...".
constexpr std::size_t kMaxPrintedElements = 32;

// What a type offers, found as C++17 finds it: an expression that does not
// compile for the type leaves the trait false.
template <class T, class = void>
struct HasPrintToTrait : std::false_type {};
template <class T>
struct HasPrintToTrait<
    T, VoidT<decltype(PrintTo(std::declval<const T&>(), std::declval<std::ostream*>()))>>
    : std::true_type {};
template <class T>
constexpr bool HasPrintTo = HasPrintToTrait<T>::value;

template <class T, class = void>
struct StreamableTrait : std::false_type {};
template <class T>
struct StreamableTrait<T,
                       VoidT<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};
template <class T>
constexpr bool Streamable = StreamableTrait<T>::value;

template <class T, class = void>
struct ContainerTrait : std::false_type {};
template <class T>
struct ContainerTrait<T, VoidT<decltype(std::begin(std::declval<const T&>())),
                               decltype(std::end(std::declval<const T&>()))>> : std::true_type {};
template <class T>
constexpr bool Container = ContainerTrait<T>::value && !std::is_array<T>::value;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsVariant : std::false_type {};
#if __cplusplus >= 201703L
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
#endif
template <class T>
struct IsSmartPointer : std::false_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};

template <class T, class = void>
struct TupleSizeTrait : std::false_type {};
template <class T>
struct TupleSizeTrait<T, VoidT<decltype(std::tuple_size<T>::value)>> : std::true_type {};
template <class T>
constexpr bool TupleLike = TupleSizeTrait<T>::value && !Container<T>;

// A file system path: its text, not its parts (each of which is a path).
template <class T, class = void>
struct PathTrait : std::false_type {};
template <class T>
struct PathTrait<T, VoidT<typename T::string_type, decltype(std::declval<const T&>().native()),
                          decltype(std::declval<const T&>().string())>>
    : std::is_convertible<decltype(std::declval<const T&>().string()), std::string> {};
template <class T>
constexpr bool PathLike = PathTrait<T>::value;

// NOLINTBEGIN(misc-redundant-expression): the check takes any two traits'
// `::value` for one expression.
template <class T>
struct IsTextUnit : std::false_type {};
template <>
struct IsTextUnit<char> : std::true_type {};
template <>
struct IsTextUnit<wchar_t> : std::true_type {};
template <class T>
constexpr bool CharPointer =
    std::is_pointer<T>::value && IsTextUnit<std::remove_cv_t<std::remove_pointer_t<T>>>::value;

// char8_t, a character type of its own from C++20 on (in C++17 u8 texts
// are char texts).
template <class T>
constexpr bool IsChar8 =
#ifdef __cpp_char8_t
    std::is_same<T, char8_t>::value;
#else
    false;
#endif

template <class T>
using RemoveCvref = std::remove_cv_t<std::remove_reference_t<T>>;

// A text of units of type Char: from C++17 on, whatever converts to the
// standard view of such a text; before it, a pointer to the units or a
// standard string of them.
template <class T, class Char>
struct IsStandardString : std::false_type {};
template <class Char, class Traits, class Allocator>
struct IsStandardString<std::basic_string<Char, Traits, Allocator>, Char> : std::true_type {};
#if __cplusplus >= 201703L
template <class T, class Char>
constexpr bool TextOf =
    std::is_convertible<const T&, std::basic_string_view<Char>>::value && !std::is_array<T>::value;
// The text as the standard view reads it.
template <class Char, class T>
std::basic_string_view<Char> AsText(const T& value) {
    return std::basic_string_view<Char>(value);
}
#else
template <class T, class Char>
constexpr bool TextOf =
    (std::is_convertible<const T&, const Char*>::value || IsStandardString<T, Char>::value) &&
    !std::is_array<T>::value;
template <class Char>
BasicTextView<Char> AsText(const Char* value) {
    return value;
}
template <class Char, class Traits, class Allocator>
BasicTextView<Char> AsText(const std::basic_string<Char, Traits, Allocator>& value) {
    return value;
}
#endif
template <class T>
constexpr bool NarrowText = TextOf<T, char>;

template <class T>
void UniversalPrint(const T& value, std::ostream* os);

// A value inside another (an element, a member of a pair): a text pointer
// shows its address and the text it points to.
template <class T>
void PrintElementAddressTo(std::true_type /*a text pointer*/, const T& value, std::ostream* os) {
    if (value != nullptr) {
        std::uintptr_t address = 0;
        std::memcpy(&address, static_cast<const void*>(&value), sizeof(address));
        PrintAddressTo(address, os);
        *os << " pointing to ";
    }
}
template <class T>
void PrintElementAddressTo(std::false_type /*any other value*/, const T&, std::ostream*) {}
template <class T>
void PrintElement(const T& value, std::ostream* os) {
    PrintElementAddressTo(BoolTag<CharPointer<T>>{}, value, os);
    UniversalPrint(value, os);
}

template <class Units, class Unit>
void PrintUnitsTo(const Units& text, TextView prefix, std::ostream* os) {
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
int PrintTupleElement(const T& element, std::ostream* os, bool& first) {
    *os << (first ? "" : ", ");
    first = false;
    PrintElement(element, os);
    return 0;
}

template <class T, std::size_t... I>
void PrintTupleElementsTo(const T& tuple, std::ostream* os, std::index_sequence<I...>) {
    bool first = true;
    const int each[] = {0, PrintTupleElement(std::get<I>(tuple), os, first)...};
    // An empty tuple prints nothing between its parentheses.
    static_cast<void>(each);
    static_cast<void>(tuple);
    static_cast<void>(os);
    static_cast<void>(first);
}

template <class T>
void PrintTupleTo(const T& tuple, std::ostream* os) {
    *os << '(';
    PrintTupleElementsTo(tuple, os, std::make_index_sequence<std::tuple_size<T>::value>{});
    *os << ')';
}

// How UniversalPrint shows a value: the first rule that fits its type.
enum class PrintRule : std::uint8_t {
    PrintToFound,
    Bool,
    Char,
    SmallInteger,
    WideChar,
    UnicodeChar,
    Nullptr,
    Nullopt,
    NarrowText,
    WideText,
    U8Text,
    U16Text,
    U32Text,
    Path,
    CharArray,
    Array,
    Container,
    Pointer,
    MemberPointer,
    SmartPointer,
    Optional,
    Variant,
    Tuple,
    Streamable,
    Bytes,
};

template <class T>
constexpr bool IsNullopt =
#if __cplusplus >= 201703L
    std::is_same<T, std::nullopt_t>::value;
#else
    false;
#endif

template <class T>
constexpr bool U8Text =
#ifdef __cpp_lib_char8_t
    std::is_convertible<const T&, std::u8string_view>::value && !std::is_array<T>::value &&
    !std::is_pointer<T>::value;
#else
    false;
#endif

template <class T>
constexpr PrintRule PrintRuleOf() noexcept {
    using std::is_same;
    using Element = std::remove_cv_t<std::remove_extent_t<T>>;
    return HasPrintTo<T>             ? PrintRule::PrintToFound
           : is_same<T, bool>::value ? PrintRule::Bool
           : is_same<T, char>::value ? PrintRule::Char
           : is_same<T, signed char>::value || is_same<T, unsigned char>::value
               ? PrintRule::SmallInteger
           : is_same<T, wchar_t>::value ? PrintRule::WideChar
           : IsChar8<T> || is_same<T, char16_t>::value || is_same<T, char32_t>::value
               ? PrintRule::UnicodeChar
           : is_same<T, std::nullptr_t>::value                        ? PrintRule::Nullptr
           : IsNullopt<T>                                             ? PrintRule::Nullopt
           : TextOf<T, char>                                          ? PrintRule::NarrowText
           : TextOf<T, wchar_t>                                       ? PrintRule::WideText
           : U8Text<T>                                                ? PrintRule::U8Text
           : TextOf<T, char16_t> && !std::is_pointer<T>::value        ? PrintRule::U16Text
           : TextOf<T, char32_t> && !std::is_pointer<T>::value        ? PrintRule::U32Text
           : PathLike<T>                                              ? PrintRule::Path
           : std::is_array<T>::value && is_same<Element, char>::value ? PrintRule::CharArray
           : std::is_array<T>::value                                  ? PrintRule::Array
           : Container<T>                                             ? PrintRule::Container
           : std::is_pointer<T>::value                                ? PrintRule::Pointer
           : std::is_member_pointer<T>::value                         ? PrintRule::MemberPointer
           : IsSmartPointer<T>::value                                 ? PrintRule::SmartPointer
           : IsOptional<T>::value                                     ? PrintRule::Optional
           : IsVariant<T>::value                                      ? PrintRule::Variant
           : TupleLike<T>                                             ? PrintRule::Tuple
           : Streamable<T>                                            ? PrintRule::Streamable
                                                                      : PrintRule::Bytes;
}
// NOLINTEND(misc-redundant-expression)

template <PrintRule Rule>
using PrintRuleTag = std::integral_constant<PrintRule, Rule>;

template <class T>
void PrintAs(PrintRuleTag<PrintRule::PrintToFound>, const T& value, std::ostream* os) {
    PrintTo(value, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Bool>, const T& value, std::ostream* os) {
    *os << (value ? "true" : "false");
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Char>, const T& value, std::ostream* os) {
    // A char reads as a byte, whatever the platform's signedness.
    PrintNarrowCharTo(static_cast<unsigned char>(value), static_cast<unsigned char>(value), os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::SmallInteger>, const T& value, std::ostream* os) {
    PrintNarrowCharTo(static_cast<unsigned char>(value), value, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::WideChar>, const T& value, std::ostream* os) {
    PrintCharTo(static_cast<char32_t>(value), "L", os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::UnicodeChar>, const T& value, std::ostream* os) {
    PrintCharTo(static_cast<char32_t>(value), {}, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Nullptr>, const T&, std::ostream* os) {
    *os << "(nullptr)";
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Nullopt>, const T&, std::ostream* os) {
    *os << "(nullopt)";
}
// Whether a text given as a pointer is null, which reads as NULL.
template <class T>
bool IsNullText(const T& value, std::true_type /*a pointer*/) {
    return value == nullptr;
}
template <class T>
bool IsNullText(const T&, std::false_type /*an object*/) {
    return false;
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::NarrowText>, const T& value, std::ostream* os) {
    if (IsNullText(value, std::is_pointer<T>{})) {
        *os << "NULL";
        return;
    }
    PrintQuotedTo(AsText<char>(value), {}, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::WideText>, const T& value, std::ostream* os) {
    if (IsNullText(value, std::is_pointer<T>{})) {
        *os << "NULL";
        return;
    }
    PrintWideQuotedTo(AsText<wchar_t>(value), os);
}
#ifdef __cpp_lib_char8_t
template <class T>
void PrintAs(PrintRuleTag<PrintRule::U8Text>, const T& value, std::ostream* os) {
    PrintUnitsTo<std::u8string_view, char8_t>(value, "u8", os);
}
#endif
#if __cplusplus >= 201703L
using U16Source = std::u16string_view;
using U32Source = std::u32string_view;
#else
using U16Source = std::u16string;
using U32Source = std::u32string;
#endif
template <class T>
void PrintAs(PrintRuleTag<PrintRule::U16Text>, const T& value, std::ostream* os) {
    PrintUnitsTo<U16Source, char16_t>(value, "u", os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::U32Text>, const T& value, std::ostream* os) {
    PrintUnitsTo<U32Source, char32_t>(value, "U", os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Path>, const T& value, std::ostream* os) {
    PrintQuotedTo(value.string(), {}, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::CharArray>, const T& value, std::ostream* os) {
    // A char array holds a text, up to its first NUL.
    std::size_t size = std::extent<T>::value;
    if (size > 0 && value[size - 1] == '\0') {
        --size;
    }
    PrintQuotedTo(TextView(value, size), {}, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Array>, const T& value, std::ostream* os) {
    PrintElementsTo(value, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Container>, const T& value, std::ostream* os) {
    PrintElementsTo(value, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Pointer>, const T& value, std::ostream* os) {
    if (value == nullptr) {
        *os << "NULL";
        return;
    }
    std::uintptr_t address = 0;
    // The pointer itself is copied, so its own size is the one meant.
    static_assert(sizeof(address) == sizeof(T), "");  // NOLINT(bugprone-sizeof-expression)
    std::memcpy(&address, static_cast<const void*>(&value), sizeof(address));
    PrintAddressTo(address, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::MemberPointer>, const T& value, std::ostream* os) {
    if (value == nullptr) {
        *os << "NULL";
        return;
    }
    PrintBytesTo(reinterpret_cast<const unsigned char*>(&value), sizeof(T), os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::SmartPointer>, const T& value, std::ostream* os) {
    if (value == nullptr) {
        *os << "(nullptr)";
    } else {
        *os << "(ptr = ";
        PrintAddressTo(reinterpret_cast<std::uintptr_t>(value.get()), os);
        *os << ", value = ";
        PrintElement(*value, os);
        *os << ')';
    }
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Optional>, const T& value, std::ostream* os) {
    if (value) {
        *os << '(';
        PrintElement(*value, os);
        *os << ')';
    } else {
        *os << "(nullopt)";
    }
}
#if __cplusplus >= 201703L
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Variant>, const T& value, std::ostream* os) {
    *os << '(';
    std::visit(
        [&](const auto& alternative) {
            *os << '\'' << TypeNameOf<RemoveCvref<decltype(alternative)>>()
                << "(index = " << value.index() << ")' with value ";
            PrintElement(alternative, os);
        },
        value);
    *os << ')';
}
#endif
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Tuple>, const T& value, std::ostream* os) {
    PrintTupleTo(value, os);
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Streamable>, const T& value, std::ostream* os) {
    *os << value;
}
template <class T>
void PrintAs(PrintRuleTag<PrintRule::Bytes>, const T& value, std::ostream* os) {
    PrintBytesTo(reinterpret_cast<const unsigned char*>(std::addressof(value)), sizeof(T), os);
}

template <class T>
void UniversalPrint(const T& value, std::ostream* os) {
    PrintAs(PrintRuleTag<PrintRuleOf<T>()>{}, value, os);
}

// A floating value with as many digits as it takes to read back, as the
// floating-point equality assertions show both sides.
template <int Digits, class T>
void PrintPreciseAs(std::integral_constant<int, Digits>, const T& value, std::ostream* os) {
    PrintFloatingTo(value, Digits, os);
}
template <class T>
void PrintPreciseAs(std::integral_constant<int, 0> /*not floating*/, const T& value,
                    std::ostream* os) {
    UniversalPrint(value, os);
}
template <class T>
void PrintPreciseTo(const T& value, std::ostream* os) {
    PrintPreciseAs(std::integral_constant<int, std::is_same<T, float>::value      ? 9
                                               : std::is_floating_point<T>::value ? 17
                                                                                  : 0>{},
                   value, os);
}

}  // namespace internal

template <class T>
GTEST_COMPAT_NODISCARD_ std::string PrintToString(const T& value) {
    std::ostringstream os;
    internal::UniversalPrint(value, &os);
    return std::move(os).str();
}

}  // namespace testing
