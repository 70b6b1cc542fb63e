#pragma once

// Checks of a value against a description of what it should be:
//
//     HARNESS_CHECK_THAT(greeting, harness::starts_with("hello") &&
//     harness::has_substring("world")); HARNESS_CHECK_THAT(ids,
//     harness::unordered_elements_are(std::vector{3, 1, 2})); HARNESS_EXPECT_THAT(sizes,
//     harness::each(harness::gt(0)) && !harness::contains(7));
//     HARNESS_CHECK_THROWS_WITH(parse("{"), harness::has_substring("unexpected end"));
//
// A matcher is any object with `bool matches(const T&) const` and
// `void describe(std::string&) const`, which appends what it expects in
// words ("a text that starts with "hello""). Matchers compose with all_of,
// any_of and not_ (and &&, || and !); where a matcher is expected a plain
// value stands for equal to it. A failure shows the expression as written,
// what was expected and what was found:
//
//     assertion failed: greeting matches the expectation
//       expected: a text that starts with "hello", and a text that contains "world"
//          found: "hello there"
//
// HARNESS_CHECK_THROWS_WITH(expression, matcher) checks that the expression
// throws a std::exception whose what() the matcher (or a text, for equal
// to it) accepts. The HARNESS_EXPECT forms are the non-fatal ones.

#include <cstddef>
#include <functional>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <harness/check.hpp>
#include <harness/render.hpp>

namespace harness {
namespace detail {

template <class M>
concept MatcherLike = requires(const M& m, std::string& out) {
    m.describe(out);
    typename M::IsHarnessMatcher;
};

// Marks a matcher of the harness's, which the operators below compose.
struct MatcherBase {
    using IsHarnessMatcher = void;
};

template <Comparison comparison, class Expected>
struct Compares : MatcherBase {
    Expected expected;
    template <class T>
    bool matches(const T& value) const {
        return holds<comparison>(value, expected);
    }
    void describe(std::string& out) const;
};

void describe_comparison(std::string& out, Comparison comparison);

template <Comparison comparison, class Expected>
void Compares<comparison, Expected>::describe(std::string& out) const {
    describe_comparison(out, comparison);
    render(out, expected);
}

// A matcher as it is; any other value as equal to it.
template <class M>
auto as_matcher(M&& m) {
    if constexpr (MatcherLike<std::remove_cvref_t<M>>) {
        return std::forward<M>(m);
    } else if constexpr (std::is_convertible_v<const M&, std::string_view>) {
        return Compares<Comparison::Equal, std::string>{{}, std::string(std::string_view(m))};
    } else {
        return Compares<Comparison::Equal, std::remove_cvref_t<M>>{{}, std::forward<M>(m)};
    }
}

enum class TextTest : std::uint8_t { Contains, StartsWith, EndsWith, Regex };

// Whether `text` passes `test` with `pattern`; false for a pattern that is
// no regular expression, which `describe_text` then says.
[[nodiscard]] bool text_matches(TextTest test, std::string_view pattern, std::string_view text);
void describe_text(std::string& out, TextTest test, std::string_view pattern);

struct TextMatcher : MatcherBase {
    TextTest test;
    std::string pattern;
    template <class T>
    bool matches(const T& value) const {
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return text_matches(test, pattern, std::string_view(value));
        } else {
            return false;
        }
    }
    void describe(std::string& out) const { describe_text(out, test, pattern); }
};

// Joins the descriptions of `parts`, ", and " or ", or " between them.
template <class... Parts>
void describe_joined(std::string& out, std::string_view joint, const Parts&... parts) {
    bool first = true;
    ((out += first ? "" : joint, first = false, parts.describe(out)), ...);
}

template <class... Parts>
struct AllOf : MatcherBase {
    std::tuple<Parts...> parts;
    template <class T>
    bool matches(const T& value) const {
        return std::apply([&](const auto&... p) { return (p.matches(value) && ...); }, parts);
    }
    void describe(std::string& out) const {
        std::apply([&](const auto&... p) { describe_joined(out, ", and ", p...); }, parts);
    }
};

template <class... Parts>
struct AnyOf : MatcherBase {
    std::tuple<Parts...> parts;
    template <class T>
    bool matches(const T& value) const {
        return std::apply([&](const auto&... p) { return (p.matches(value) || ...); }, parts);
    }
    void describe(std::string& out) const {
        std::apply([&](const auto&... p) { describe_joined(out, ", or ", p...); }, parts);
    }
};

template <class Inner>
struct Not : MatcherBase {
    Inner inner;
    template <class T>
    bool matches(const T& value) const {
        return !inner.matches(value);
    }
    void describe(std::string& out) const {
        out += "not (";
        inner.describe(out);
        out += ')';
    }
};

// What a range matcher says before its inner description.
enum class RangeTest : std::uint8_t { Each, Contains, SizeIs };
void describe_range(std::string& out, RangeTest test);

template <RangeTest test, class Inner>
struct RangeMatcher : MatcherBase {
    Inner inner;
    template <class T>
    bool matches(const T& value) const {
        if constexpr (!std::ranges::input_range<const T>) {
            return false;
        } else if constexpr (test == RangeTest::SizeIs) {
            return inner.matches(static_cast<std::size_t>(std::ranges::distance(value)));
        } else {
            for (const auto& element : value) {
                const bool hit = inner.matches(element);
                if (test == RangeTest::Each && !hit) {
                    return false;
                }
                if (test == RangeTest::Contains && hit) {
                    return true;
                }
            }
            return test == RangeTest::Each;
        }
    }
    void describe(std::string& out) const {
        describe_range(out, test);
        inner.describe(out);
    }
};

template <class Expected, bool kOrdered>
struct ElementsAre : MatcherBase {
    Expected expected;
    template <class T>
    bool matches(const T& value) const {
        if constexpr (!std::ranges::input_range<const T>) {
            return false;
        } else {
            std::vector<const std::remove_cvref_t<decltype(*std::ranges::begin(value))>*> found;
            if constexpr (std::ranges::sized_range<const T>) {
                found.reserve(std::ranges::size(value));
            }
            for (const auto& element : value) {
                found.push_back(&element);
            }
            if (found.size() != static_cast<std::size_t>(std::ranges::distance(expected))) {
                return false;
            }
            std::vector<bool> used(found.size(), false);
            std::size_t i = 0;
            for (const auto& want : expected) {
                if constexpr (kOrdered) {
                    if (!holds<Comparison::Equal>(*found[i++], want)) {
                        return false;
                    }
                } else {
                    bool paired = false;
                    for (std::size_t j = 0; j < found.size() && !paired; ++j) {
                        if (!used[j] && holds<Comparison::Equal>(*found[j], want)) {
                            used[j] = paired = true;
                        }
                    }
                    if (!paired) {
                        return false;
                    }
                }
            }
            return true;
        }
    }
    void describe(std::string& out) const {
        out += kOrdered ? "the elements " : "the elements, in any order, ";
        render(out, expected);
    }
};

template <class Predicate>
struct Satisfies : MatcherBase {
    Predicate predicate;
    std::string description;
    template <class T>
    bool matches(const T& value) const {
        return static_cast<bool>(std::invoke(predicate, value));
    }
    void describe(std::string& out) const { out += description; }
};

// "assertion failed: VALUE_TEXT matches the expectation", then what was
// expected and what was found, each on its own line.
[[nodiscard]] std::string that_message(std::string_view value_text, std::string_view expected,
                                       std::string_view found);

// What an expression threw, for a check of its message.
struct ThrownMessage {
    bool threw = false;
    bool has_message = false;  // a std::exception
    std::string message;       // its what()
    std::string description;   // its type and quoted what()
};

// Runs `body(context)`; a failed check or a skip inside goes on to the
// harness, as in run_catching.
[[nodiscard]] ThrownMessage run_for_message(void (*body)(void*), void* context);

template <class Body>
[[nodiscard]] ThrownMessage message_thrown(Body& body) {
    return run_for_message([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// The failure message of a THROWS_WITH check that did not hold.
[[nodiscard]] std::string throws_with_message(const ThrownMessage& thrown,
                                              std::string_view expression_text,
                                              std::string_view expected);

}  // namespace detail

// Texts.
[[nodiscard]] inline detail::TextMatcher has_substring(std::string_view part) {
    return {{}, detail::TextTest::Contains, std::string(part)};
}
[[nodiscard]] inline detail::TextMatcher starts_with(std::string_view prefix) {
    return {{}, detail::TextTest::StartsWith, std::string(prefix)};
}
[[nodiscard]] inline detail::TextMatcher ends_with(std::string_view suffix) {
    return {{}, detail::TextTest::EndsWith, std::string(suffix)};
}
// Somewhere in the text, in the ECMAScript grammar of std::regex.
[[nodiscard]] inline detail::TextMatcher matches_regex(std::string_view pattern) {
    return {{}, detail::TextTest::Regex, std::string(pattern)};
}

// Comparisons with a value.
template <class T>
[[nodiscard]] auto eq(T expected) {
    return detail::Compares<detail::Comparison::Equal, T>{{}, std::move(expected)};
}
template <class T>
[[nodiscard]] auto ne(T expected) {
    return detail::Compares<detail::Comparison::NotEqual, T>{{}, std::move(expected)};
}
template <class T>
[[nodiscard]] auto lt(T expected) {
    return detail::Compares<detail::Comparison::Less, T>{{}, std::move(expected)};
}
template <class T>
[[nodiscard]] auto le(T expected) {
    return detail::Compares<detail::Comparison::LessEqual, T>{{}, std::move(expected)};
}
template <class T>
[[nodiscard]] auto gt(T expected) {
    return detail::Compares<detail::Comparison::Greater, T>{{}, std::move(expected)};
}
template <class T>
[[nodiscard]] auto ge(T expected) {
    return detail::Compares<detail::Comparison::GreaterEqual, T>{{}, std::move(expected)};
}

// Ranges: the same elements in the same order, or in any order; some
// element, or every element, as `inner` says; a size as `inner` says.
template <class Expected>
[[nodiscard]] auto elements_are(Expected expected) {
    return detail::ElementsAre<Expected, true>{{}, std::move(expected)};
}
template <class Expected>
[[nodiscard]] auto unordered_elements_are(Expected expected) {
    return detail::ElementsAre<Expected, false>{{}, std::move(expected)};
}
template <class Inner>
[[nodiscard]] auto contains(Inner&& inner) {
    using M = decltype(detail::as_matcher(std::forward<Inner>(inner)));
    return detail::RangeMatcher<detail::RangeTest::Contains, M>{
        {}, detail::as_matcher(std::forward<Inner>(inner))};
}
template <class Inner>
[[nodiscard]] auto each(Inner&& inner) {
    using M = decltype(detail::as_matcher(std::forward<Inner>(inner)));
    return detail::RangeMatcher<detail::RangeTest::Each, M>{
        {}, detail::as_matcher(std::forward<Inner>(inner))};
}
template <class Inner>
[[nodiscard]] auto size_is(Inner&& inner) {
    using M = decltype(detail::as_matcher(std::forward<Inner>(inner)));
    return detail::RangeMatcher<detail::RangeTest::SizeIs, M>{
        {}, detail::as_matcher(std::forward<Inner>(inner))};
}

// Whatever `predicate(value)` accepts, described by `description`.
template <class Predicate>
[[nodiscard]] auto satisfies(Predicate predicate, std::string_view description) {
    return detail::Satisfies<Predicate>{{}, std::move(predicate), std::string(description)};
}

// Compositions.
template <class... Parts>
[[nodiscard]] auto all_of(Parts&&... parts) {
    return detail::AllOf<decltype(detail::as_matcher(std::forward<Parts>(parts)))...>{
        {}, {detail::as_matcher(std::forward<Parts>(parts))...}};
}
template <class... Parts>
[[nodiscard]] auto any_of(Parts&&... parts) {
    return detail::AnyOf<decltype(detail::as_matcher(std::forward<Parts>(parts)))...>{
        {}, {detail::as_matcher(std::forward<Parts>(parts))...}};
}
template <class Inner>
[[nodiscard]] auto not_(Inner&& inner) {
    return detail::Not<decltype(detail::as_matcher(std::forward<Inner>(inner)))>{
        {}, detail::as_matcher(std::forward<Inner>(inner))};
}

namespace detail {
// Found by argument-dependent lookup beside the matchers they join.
template <MatcherLike L, MatcherLike R>
[[nodiscard]] auto operator&&(L left, R right) {
    return ::harness::all_of(std::move(left), std::move(right));
}
template <MatcherLike L, MatcherLike R>
[[nodiscard]] auto operator||(L left, R right) {
    return ::harness::any_of(std::move(left), std::move(right));
}
template <MatcherLike M>
[[nodiscard]] auto operator!(M inner) {
    return ::harness::not_(std::move(inner));
}

// The check behind HARNESS_CHECK_THAT and HARNESS_EXPECT_THAT.
template <class T, class M>
bool check_that(Severity severity, const T& value, const M& matcher,
                std::string_view value_text = {},
                std::source_location where = std::source_location::current()) {
    const auto m = detail::as_matcher(matcher);
    if (m.matches(value)) [[likely]] {
        return true;
    }
    std::string expected;
    m.describe(expected);
    detail::report_failure(severity, detail::that_message(value_text, expected, render(value)),
                           where);
    return false;
}

template <class M>
bool check_throws_with(Severity severity, const ThrownMessage& thrown, const M& matcher,
                       std::string_view expression_text, std::source_location where) {
    const auto m = as_matcher(matcher);
    const bool matched = thrown.has_message && m.matches(thrown.message);
    if (matched) [[likely]] {
        return true;
    }
    std::string expected;
    m.describe(expected);
    report_failure(severity, throws_with_message(thrown, expression_text, expected), where);
    return false;
}

}  // namespace detail
}  // namespace harness

#define HARNESS_CHECK_THAT(value, matcher) \
    ::harness::detail::check_that(::harness::detail::Severity::Fatal, (value), (matcher), #value)
#define HARNESS_EXPECT_THAT(value, matcher) \
    ::harness::detail::check_that(::harness::detail::Severity::NonFatal, (value), (matcher), #value)

#define HARNESS_DETAIL_THROWS_WITH(severity, expression, text, matcher)       \
    [&]() -> bool {                                                           \
        auto harness_body = [&] { static_cast<void>(expression); };           \
        return ::harness::detail::check_throws_with(                          \
            ::harness::detail::Severity::severity,                            \
            ::harness::detail::message_thrown(harness_body), (matcher), text, \
            std::source_location::current());                                 \
    }()

#define HARNESS_CHECK_THROWS_WITH(expression, matcher) \
    HARNESS_DETAIL_THROWS_WITH(Fatal, expression, #expression, matcher)
#define HARNESS_EXPECT_THROWS_WITH(expression, matcher) \
    HARNESS_DETAIL_THROWS_WITH(NonFatal, expression, #expression, matcher)
