/*
 * Decides whether one text occurs inside another and returns the answer as an assertion result
 * that explains itself on failure. The public overloads, for narrow and wide C strings and
 * standard strings, pass their arguments with the wanted answer to one shared template. That
 * template turns both texts into optional views, searches, and builds a message when the outcome
 * is not the wanted one. The views point into the caller's text, which must outlive the call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace testing {
namespace {

// A null pointer is absent text: it matches only another null pointer.
template <class Char>
std::optional<std::basic_string_view<Char>> Text(const Char* text) {
    // A view cannot be built from a null pointer, as its constructor reads up to the terminator.
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::basic_string_view<Char>(text);
}
template <class Char>
std::optional<std::basic_string_view<Char>> Text(const std::basic_string<Char>& text) {
    // The length comes from the string itself, so text after an embedded null character still
    // takes part in the search.
    return std::basic_string_view<Char>(text);
}

template <class Char>
std::string Shown(const std::optional<std::basic_string_view<Char>>& text) {
    return text ? PrintToString(std::basic_string<Char>(*text)) : std::string("\"(null)\"");
}

template <class Given>
AssertionResult SubstringResult(bool wanted, const char* needle_text, const char* haystack_text,
                                const Given& needle_given, const Given& haystack_given) {
    const auto needle = Text(needle_given);
    const auto haystack = Text(haystack_given);
    // With both texts present, "lo" in "hello" is found at 3, and an empty needle is found at 0 in
    // any present haystack. With one text null the answer is not found, so IsNotSubstring
    // succeeds; with both null it is found.
    const bool found = needle && haystack ? haystack->find(*needle) != haystack->npos
                                          : needle.has_value() == haystack.has_value();
    // Comparing with the wanted answer lets both families of predicates share the search and the
    // message.
    if (found == wanted) {
        return AssertionSuccess();
    }
    return AssertionFailure() << "Value of: " << needle_text << "\n"
                              << "  Actual: " << Shown(needle) << "\n"
                              << "Expected: " << (wanted ? "" : "not ") << "a substring of "
                              << haystack_text << "\n"
                              << "Which is: " << Shown(haystack);
}

}  // namespace

AssertionResult IsSubstring(const char* needle_text, const char* haystack_text, const char* needle,
                            const char* haystack) {
    return SubstringResult(true, needle_text, haystack_text, needle, haystack);
}
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text,
                            const wchar_t* needle, const wchar_t* haystack) {
    return SubstringResult(true, needle_text, haystack_text, needle, haystack);
}
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text,
                            const std::string& needle, const std::string& haystack) {
    return SubstringResult(true, needle_text, haystack_text, needle, haystack);
}
AssertionResult IsSubstring(const char* needle_text, const char* haystack_text,
                            const std::wstring& needle, const std::wstring& haystack) {
    return SubstringResult(true, needle_text, haystack_text, needle, haystack);
}

AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const char* needle, const char* haystack) {
    return SubstringResult(false, needle_text, haystack_text, needle, haystack);
}
AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const wchar_t* needle, const wchar_t* haystack) {
    return SubstringResult(false, needle_text, haystack_text, needle, haystack);
}
AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const std::string& needle, const std::string& haystack) {
    return SubstringResult(false, needle_text, haystack_text, needle, haystack);
}
AssertionResult IsNotSubstring(const char* needle_text, const char* haystack_text,
                               const std::wstring& needle, const std::wstring& haystack) {
    return SubstringResult(false, needle_text, haystack_text, needle, haystack);
}

}  // namespace testing
