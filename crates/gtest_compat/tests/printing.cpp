// How values print (testing::PrintToString), a table of cases built twice,
// against the front end and against GoogleTest, and passing under both:
// the forms failure messages, parameter names and suites' own checks read.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace {

// It has no operator<< and no PrintTo, so it prints as raw bytes. Two ints leave no padding, so
// every byte is set: Plain{1, 2} gives 01-00 00-00 02-00 00-00 on a little-endian machine.
struct Plain {
    int a;
    int b;
};
// Large enough that the printer shows only the first and last 64 bytes, with " ... " for the 72
// between them.
struct Big {
    unsigned char bytes[200];
};
struct Streamed {
    int v;
};
// Found by argument-dependent lookup, so it has to stay in the namespace of Streamed; without it
// the value would print as bytes.
std::ostream& operator<<(std::ostream& os, const Streamed& s) {
    return os << "S" << s.v;
}
struct WithPrintTo {
    int v;
};
// GoogleTest's own hook, also found through the namespace of its argument. It takes the stream by
// pointer, unlike operator<<.
void PrintTo(const WithPrintTo& w, std::ostream* os) {
    *os << "P" << w.v;
}
// A container with an operator<< of its own still prints as a container.
struct Listed {
    // The nested iterator and const_iterator names are what mark a type as a container for the
    // printer; begin() and end() then supply the elements.
    std::vector<int> v;
    using const_iterator = std::vector<int>::const_iterator;
    using iterator = const_iterator;
    [[nodiscard]] const_iterator begin() const { return v.begin(); }
    [[nodiscard]] const_iterator end() const { return v.end(); }
};
// The container form wins, so printing does not call this, hence maybe_unused. Were it chosen, the
// container_with_stream row would read "Listed" instead of "{ 1, 2 }".
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Listed&) {
    return os << "Listed";
}
// NOLINTBEGIN(performance-enum-size): each case prints the size it has.
enum Unscoped { kThree = 3 };
// A scoped enum does not convert to an integer implicitly, so it prints as the bytes of its
// underlying int, where kThree above prints as 3.
enum class Scoped { kFive = 5 };
enum class Narrow : unsigned char { kSeven = 7 };
// NOLINTEND(performance-enum-size)

struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* title;
    // A plain function pointer, so only lambdas without captures fit. The value is made and
    // printed when the test runs, not when the table is built.
    std::string (*print)();
    std::string expected;
};

// Builds the expected text for the big_struct row. Each half is 32 pairs, 64 bytes: the pair
// holding the marked end byte plus 31 pairs of AB-AB.
std::string BigBytes() {
    std::string out = "200-byte object <01-AB";
    for (int i = 0; i < 31; ++i) {
        out += " AB-AB";
    }
    out += " ... ";
    // The space trails here and leads in the first loop, so that neither " ... " nor the closing
    // pair gets a doubled space.
    for (int i = 0; i < 31; ++i) {
        out += "AB-AB ";
    }
    return out + "AB-02>";
}

// The preprocessor splits arguments at commas that only braces or angle brackets enclose, so a
// value such as std::vector<int>{1, 2, 3} needs parentheses around it. The value sits in a lambda
// without captures and cannot name local variables.
#define PRINTS(title, value, expected)                                \
    Case {                                                            \
        title, [] { return testing::PrintToString(value); }, expected \
    }

// NOLINTNEXTLINE(cert-err58-cpp): a table built while the program starts.
const Case kCases[] = {
    PRINTS("flag", true, "true"),
    PRINTS("letter", 'a', "'a' (97, 0x61)"),
    PRINTS("nul", '\0', "'\\0'"),
    PRINTS("newline", '\n', "'\\n' (10, 0xA)"),
    PRINTS("delete", '\x7f', "'\\x7F' (127)"),
    PRINTS("signed_char", static_cast<signed char>(65), "'A' (65, 0x41)"),
    PRINTS("unsigned_char", static_cast<unsigned char>(200), "'\\xC8' (200)"),
    PRINTS("wide_letter", L'a', "L'a' (97, 0x61)"),
    PRINTS("utf16_letter", u'a', "U+0061"),
    PRINTS("integer", 42, "42"),
    PRINTS("negative_long", -7L, "-7"),
    PRINTS("largest_unsigned", 18446744073709551615ull, "18446744073709551615"),
    PRINTS("double", 1.5, "1.5"),
    PRINTS("third", 1.0 / 3, "0.333333"),
    PRINTS("huge", 1e100, "1e+100"),
    PRINTS("large", 123456789.0, "1.23457e+08"),
    PRINTS("c_string", static_cast<const char*>("ab\"c\n\t\\\x01"), "\"ab\\\"c\\n\\t\\\\\\x1\""),
    PRINTS("null_c_string", static_cast<const char*>(nullptr), "NULL"),
    PRINTS("string", std::string("hi\n"), "\"hi\\n\""),
    PRINTS("string_view", std::string_view("sv"), "\"sv\""),
    PRINTS("wide_string", std::wstring(L"w"), "L\"w\""),
    PRINTS("null_pointer", static_cast<int*>(nullptr), "NULL"),
    PRINTS("nullptr", nullptr, "(nullptr)"),
    PRINTS("pair", std::make_pair(1, std::string("a")), "(1, \"a\")"),
    PRINTS("tuple", std::make_tuple(1, 'c', 2.5), "(1, 'c' (99, 0x63), 2.5)"),
    PRINTS("empty_tuple", std::tuple<>(), "()"),
    PRINTS("vector", (std::vector<int>{1, 2, 3}), "{ 1, 2, 3 }"),
    PRINTS("empty_vector", std::vector<int>(), "{}"),
    PRINTS("strings", (std::vector<std::string>{"a", "b"}), "{ \"a\", \"b\" }"),
    PRINTS("long_vector", std::vector<int>(40, 7),
           "{ 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, "
           "7, 7, 7, 7, 7, ... }"),
    PRINTS("nested", (std::vector<std::vector<int>>{{1}, {2, 3}}), "{ { 1 }, { 2, 3 } }"),
    PRINTS("flags", (std::vector<bool>{true, false}), "{ true, false }"),
    PRINTS("map", (std::map<int, std::string>{{1, "a"}, {2, "b"}}), "{ (1, \"a\"), (2, \"b\") }"),
    PRINTS("optional", std::optional<int>(3), "(3)"),
    PRINTS("empty_optional", std::optional<int>(), "(nullopt)"),
    PRINTS("nullopt", std::nullopt, "(nullopt)"),
    PRINTS("variant", (std::variant<int, std::string>(4)), "('int(index = 0)' with value 4)"),
    PRINTS("variant_string", (std::variant<int, std::string>("x")),
           "('std::basic_string<char, std::char_traits<char>, std::allocator<char> >(index = 1)' "
           "with value \"x\")"),
    PRINTS("null_unique_ptr", std::unique_ptr<int>(), "(nullptr)"),
    PRINTS("unscoped_enum", kThree, "3"),
    PRINTS("scoped_enum", Scoped::kFive, "4-byte object <05-00 00-00>"),
    PRINTS("narrow_enum", Narrow::kSeven, "1-byte object <07>"),
    PRINTS("plain_struct", (Plain{1, 2}), "8-byte object <01-00 00-00 02-00 00-00>"),
    PRINTS("streamed", Streamed{4}, "S4"),
    PRINTS("print_to", WithPrintTo{5}, "P5"),
    PRINTS("container_with_stream", (Listed{{1, 2}}), "{ 1, 2 }"),
    PRINTS("negative_signed_char", static_cast<signed char>(-3), "'\\xFD' (-3)"),
    PRINTS("wide_beyond_ascii", L'\x1234', "L'\\x1234' (4660)"),
    PRINTS("hex_escape_then_hex_digit",
           std::string("\x01"
                       "a"),
           "\"\\x1\" \"a\""),
    PRINTS("embedded_nul", std::string("a\0b", 3), "\"a\\0b\""),
    PRINTS("utf8_as_text", std::string("caf\xc3\xa9"),
           "\"caf\\xC3\\xA9\"\n    As Text: \"caf\xc3\xa9\""),
    PRINTS("utf16_text", std::u16string(u"hi"), "u\"hi\""),
    PRINTS("utf32_text", std::u32string(U"hi"), "U\"hi\""),
    PRINTS("path", std::filesystem::path("a/b"), "\"a/b\""),
    PRINTS("byte", std::byte{0x2a}, "1-byte object <2A>"),
    PRINTS("set", (std::set<int>{3, 1}), "{ 1, 3 }"),
    PRINTS("array", (std::array<int, 2>{1, 2}), "{ 1, 2 }"),
    PRINTS("characters", (std::vector<char>{'a', 'b'}), "{ 'a' (97, 0x61), 'b' (98, 0x62) }"),
#if __cplusplus >= 202002L
    PRINTS("duration", std::chrono::milliseconds(5), "5ms"),
#else
    // No operator<< for durations before C++20: their bytes.
    PRINTS("duration", std::chrono::milliseconds(5), "8-byte object <05-00 00-00 00-00 00-00>"),
#endif
    PRINTS("negative_zero", -0.0, "-0"),
    PRINTS("infinity", std::numeric_limits<double>::infinity(), "inf"),
    PRINTS("million", 1000000.0, "1e+06"),
    Case{"big_struct",
         [] {
             // Needs statements, so this row is written out instead of using PRINTS. The memset
             // sets all 200 bytes, leaving none indeterminate in the output.
             Big big;
             std::memset(big.bytes, 0xab, sizeof big.bytes);
             // Different first and last bytes show that the output starts at byte 0 and ends at
             // byte 199.
             big.bytes[0] = 1;
             big.bytes[199] = 2;
             return testing::PrintToString(big);
         },
         BigBytes()},
};

class Printing : public testing::TestWithParam<Case> {};

TEST_P(Printing, ReadsAsGoogleTestPrintsIt) {
    EXPECT_EQ(GetParam().print(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Printing, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Names tests by title rather than by index, as in
                             // Values/Printing.ReadsAsGoogleTestPrintsIt/flag.
                             return std::string(info.param.title);
                         });

int a_value = 0;
int AFunction() {
    return 1;
}

// Addresses print as the platform prints them, in hexadecimal; a text
// pointer inside a container shows the text it points to as well.
TEST(PrintingAddresses, ArePointersInHexadecimal) {
    // The address can change from run to run, so only its form is checked. rfind with position 0
    // can match only at the start, which makes it a prefix test.
    const std::string printed = testing::PrintToString(&a_value);
    EXPECT_EQ(printed.rfind("0x", 0), 0u) << printed;
    // A function pointer does not convert to void* implicitly as an object pointer does, so it is
    // checked separately.
    EXPECT_EQ(testing::PrintToString(&AFunction).rfind("0x", 0), 0u);
    const std::string texts = testing::PrintToString(std::vector<const char*>{"a"});
    EXPECT_EQ(texts.rfind("{ 0x", 0), 0u) << texts;
    // The closing brace in the searched text shows that the pointed-to text ends the element.
    EXPECT_NE(texts.find(" pointing to \"a\" }"), std::string::npos) << texts;
    // The temporary pointer lives until the end of this statement, long enough to be printed. An
    // owning pointer shows both address and value, while the empty one in the table prints
    // (nullptr).
    const std::string owned = testing::PrintToString(std::make_unique<int>(4));
    EXPECT_EQ(owned.rfind("(ptr = 0x", 0), 0u) << owned;
    EXPECT_NE(owned.find(", value = 4)"), std::string::npos) << owned;
}

}  // namespace
