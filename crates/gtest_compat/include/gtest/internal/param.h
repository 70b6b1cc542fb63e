#pragma once

// Value-parameterised tests: TEST_P defines a test of a fixture derived from
// TestWithParam<T>, INSTANTIATE_TEST_SUITE_P gives it values. Both only
// record what they are while the program starts; the tests are made when
// InitGoogleTest runs, wherever the two are written: for each TEST_P of the
// fixture, for each instantiation, one test per value, named
// PREFIX/FIXTURE.NAME/VALUE_NAME (FIXTURE.NAME/VALUE_NAME for an empty
// prefix). VALUE_NAME is the value's index unless a name generator gives
// one. A TEST_P never instantiated (or only with no values), or an
// instantiation without a TEST_P, is a failing test
// GoogleTestVerification.UninstantiatedParameterizedTestSuite<FIXTURE>,
// unless GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FIXTURE) says so.

#include <gtest/internal/bridge.h>
#include <gtest/internal/language.h>
#include <gtest/internal/printer.h>
#include <gtest/internal/registration.h>
#include <gtest/internal/test.h>

#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace testing {

namespace internal {
// The parameter of the test running on the calling thread.
GTEST_COMPAT_NODISCARD_ const void* CurrentParam();
}  // namespace internal

template <class T>
class WithParamInterface {
public:
    using ParamType = T;
    virtual ~WithParamInterface() = default;

    // The running test's parameter; valid in the fixture's constructor too.
    GTEST_COMPAT_NODISCARD_ static const ParamType& GetParam() {
        return *static_cast<const ParamType*>(internal::CurrentParam());
    }
};

template <class T>
class TestWithParam : public Test, public WithParamInterface<T> {};

template <class T>
struct TestParamInfo {
    TestParamInfo(const T& a_param, std::size_t an_index) : param(a_param), index(an_index) {}
    T param;
    std::size_t index;
};

// A name generator: each parameter's printed form.
struct PrintToStringParamName {
    template <class T>
    std::string operator()(const TestParamInfo<T>& info) const {
        return PrintToString(info.param);
    }
};

// The values of an instantiation, read once when the tests are made.
template <class T>
class ParamGenerator {
public:
    using value_type = T;
    using iterator = typename std::deque<T>::const_iterator;

    ParamGenerator() : values_(std::make_shared<std::deque<T>>()) {}
    // A deque, so every value has an address of its own (flags too).
    explicit ParamGenerator(std::deque<T> values)
        : values_(std::make_shared<std::deque<T>>(std::move(values))) {}

    GTEST_COMPAT_NODISCARD_ iterator begin() const { return values_->begin(); }
    GTEST_COMPAT_NODISCARD_ iterator end() const { return values_->end(); }
    GTEST_COMPAT_NODISCARD_ const std::shared_ptr<std::deque<T>>& shared() const { return values_; }

private:
    std::shared_ptr<std::deque<T>> values_;
};

namespace internal {

// Values(...): typed only when it meets the fixture's parameter type.
template <class... Items>
class ValueArray {
public:
    explicit ValueArray(Items... items) : items_(std::move(items)...) {}

    template <class T>
    operator ParamGenerator<T>() const {  // NOLINT(google-explicit-constructor)
        return ParamGenerator<T>(Typed<T>(std::index_sequence_for<Items...>{}));
    }

private:
    template <class T, std::size_t... I>
    std::deque<T> Typed(std::index_sequence<I...>) const {
        return std::deque<T>{static_cast<T>(std::get<I>(items_))...};
    }

    std::tuple<Items...> items_;
};

// Any generator as the parameter type of one element of a product.
template <class T, class Generator>
ParamGenerator<T> AsGenerator(const Generator& generator) {
    return generator;
}

template <class... Generators>
class CartesianProduct {
public:
    explicit CartesianProduct(const Generators&... generators) : generators_(generators...) {}

    template <class... Ts>
    operator ParamGenerator<std::tuple<Ts...>>() const {  // NOLINT(google-explicit-constructor)
        static_assert(sizeof...(Ts) == sizeof...(Generators),
                      "Combine needs one generator per element of the parameter tuple");
        return Build<Ts...>(std::index_sequence_for<Ts...>{});
    }

private:
    template <class... Ts, std::size_t... I>
    ParamGenerator<std::tuple<Ts...>> Build(std::index_sequence<I...>) const {
        const std::tuple<ParamGenerator<Ts>...> typed(AsGenerator<Ts>(std::get<I>(generators_))...);
        std::deque<std::tuple<Ts...>> rows;
        Fill<0>(typed, rows);
        return ParamGenerator<std::tuple<Ts...>>(std::move(rows));
    }

    // The last generator varies fastest.
    template <std::size_t N, class Typed, class Row, class... Done>
    static void Fill(const Typed& typed, std::deque<Row>& rows, const Done&... done) {
        Fill<N>(BoolTag<(N == std::tuple_size<Row>::value)>{}, typed, rows, done...);
    }
    template <std::size_t N, class Typed, class Row, class... Done>
    static void Fill(std::true_type /*every element chosen*/, const Typed&, std::deque<Row>& rows,
                     const Done&... done) {
        rows.emplace_back(done...);
    }
    template <std::size_t N, class Typed, class Row, class... Done>
    static void Fill(std::false_type /*more to choose*/, const Typed& typed, std::deque<Row>& rows,
                     const Done&... done) {
        for (const auto& value : std::get<N>(typed)) {
            Fill<N + 1>(typed, rows, done..., value);
        }
    }

    std::tuple<Generators...> generators_;
};

// The values of one instantiation, whatever their type: the owner of the
// values, their number, and the address of each.
struct ParamValues {
    std::shared_ptr<const void> owner;
    std::size_t count = 0;
    const void* (*at)(const void* owner, std::size_t index) = nullptr;
};

// A TEST_P of a fixture.
struct ParamPattern {
    const char* name;
    Factory factory;
    Hook set_up_suite;
    Hook tear_down_suite;
    SourcePoint where;
};

// An INSTANTIATE_TEST_SUITE_P of a fixture: its values, and how each is
// named and printed.
struct ParamInstantiation {
    const char* prefix;
    ParamValues (*generate)();
    std::string (*name_of)(const void* value, std::size_t index);
    std::string (*print)(const void* value);
    SourcePoint where;
};

// Both record what a fixture's suite is made of; the tests are made when the
// table goes to the harness. Out of line, so a suite costs little to compile.
bool AddParamPattern(const char* fixture, const void* suite_key,
                     const ParamPattern& pattern) noexcept;
bool AddParamInstantiation(const char* fixture, const void* suite_key,
                           const ParamInstantiation& instantiation) noexcept;

// Names the fixture's suite apart from every other.
template <class Fixture>
const void* ParamSuiteKey() noexcept {
    static const char key = 0;
    return &key;
}

template <class T>
const void* ParamAt(const void* owner, std::size_t index) {
    return &(*static_cast<const std::deque<T>*>(owner))[index];
}

template <class T>
ParamValues ErasedValues(const ParamGenerator<T>& generator) {
    return {generator.shared(), generator.shared()->size(), &ParamAt<T>};
}

template <class T>
std::string PrintParam(const void* value) {
    return PrintToString(*static_cast<const T*>(value));
}

// Whether a parameter name may stand in a test name: letters, digits and
// underscores, not empty.
GTEST_COMPAT_NODISCARD_ bool IsValidParamName(const std::string& name);

template <class T>
std::string IndexName(const TestParamInfo<T>& info) {
    return std::to_string(info.index);
}

// The name generator an instantiation gives, or the index.
struct NoNameGenerator {};
template <class T>
auto PickNameGenerator(NoNameGenerator) {
    return &IndexName<T>;
}
template <class T, class NameGenerator>
NameGenerator PickNameGenerator(NameGenerator generator, NoNameGenerator) {
    return generator;
}

// Suites that may stay without an instantiation.
void AllowUninstantiated(const char* fixture) noexcept;

}  // namespace internal

template <class... Items>
GTEST_COMPAT_NODISCARD_ internal::ValueArray<Items...> Values(Items... items) {
    return internal::ValueArray<Items...>(std::move(items)...);
}

template <class Iterator>
GTEST_COMPAT_NODISCARD_ ParamGenerator<typename std::iterator_traits<Iterator>::value_type>
ValuesIn(Iterator begin, Iterator end) {
    using T = typename std::iterator_traits<Iterator>::value_type;
    return ParamGenerator<T>(std::deque<T>(begin, end));
}
template <class T, std::size_t N>
GTEST_COMPAT_NODISCARD_ ParamGenerator<T> ValuesIn(const T (&array)[N]) {
    return ValuesIn(array, array + N);
}
template <class Container>
GTEST_COMPAT_NODISCARD_ ParamGenerator<typename Container::value_type> ValuesIn(
    const Container& container) {
    return ValuesIn(container.begin(), container.end());
}

// start, start + step, ... while below end.
template <class T, class Step>
GTEST_COMPAT_NODISCARD_ ParamGenerator<T> Range(T start, T end, Step step) {
    std::deque<T> values;
    for (T value = start; value < end; value = static_cast<T>(value + step)) {
        values.push_back(value);
    }
    return ParamGenerator<T>(std::move(values));
}
template <class T>
GTEST_COMPAT_NODISCARD_ ParamGenerator<T> Range(T start, T end) {
    return Range(start, end, 1);
}

GTEST_COMPAT_NODISCARD_ inline ParamGenerator<bool> Bool() {
    return ParamGenerator<bool>(std::deque<bool>{false, true});
}

template <class... Generators>
GTEST_COMPAT_NODISCARD_ internal::CartesianProduct<Generators...> Combine(
    const Generators&... generators) {
    return internal::CartesianProduct<Generators...>(generators...);
}

}  // namespace testing

// NOLINTBEGIN(bugprone-macro-parentheses): the macros' arguments are names and types, which
// parentheses would break.
#define GTEST_COMPAT_TEST_P_(fixture, name) \
    GTEST_COMPAT_TEST_P_AS_(fixture, name, GTEST_COMPAT_CONCAT(gtest_compat_pattern_, __COUNTER__))

#define GTEST_COMPAT_TEST_P_AS_(fixture, name, registration)                                 \
    class GTEST_COMPAT_TEST_CLASS_(fixture, name) : public fixture {                         \
        GTEST_COMPAT_TEST_MEMBERS_(fixture)                                                  \
        GTEST_COMPAT_TEST_CLASS_(fixture, name)() = default;                                 \
                                                                                             \
    private:                                                                                 \
        void TestBody() override;                                                            \
    };                                                                                       \
    [[gnu::noinline]] static bool registration() noexcept {                                  \
        return ::testing::internal::AddParamPattern(                                         \
            #fixture, ::testing::internal::ParamSuiteKey<fixture>(),                         \
            {#name, &::testing::internal::MakeTest<GTEST_COMPAT_TEST_CLASS_(fixture, name)>, \
             GTEST_COMPAT_SET_UP_SUITE_OF_(GTEST_COMPAT_TEST_CLASS_(fixture, name)),         \
             GTEST_COMPAT_TEAR_DOWN_SUITE_OF_(GTEST_COMPAT_TEST_CLASS_(fixture, name)),      \
             ::testing::internal::Here()});                                                  \
    }                                                                                        \
    GTEST_COMPAT_UNUSED_ static const bool GTEST_COMPAT_CONCAT(registration, _done) =        \
        registration();                                                                      \
    void GTEST_COMPAT_TEST_CLASS_(fixture, name)::TestBody()
#define TEST_P(fixture, name) GTEST_COMPAT_TEST_P_(fixture, name)

#define INSTANTIATE_TEST_SUITE_P(prefix, fixture, ...)                                            \
    static ::testing::internal::ParamValues gtest_##prefix##fixture##_EvalGenerator_() {          \
        return ::testing::internal::ErasedValues<fixture::ParamType>(                             \
            GTEST_COMPAT_FIRST_(__VA_ARGS__, unused));                                            \
    }                                                                                             \
    static std::string gtest_##prefix##fixture##_EvalGenerateName_(                               \
        const void* gtest_compat_value_, std::size_t gtest_compat_index_) {                       \
        return ::std::string(::testing::internal::PickNameGenerator<fixture::ParamType>(          \
            GTEST_COMPAT_REST_(__VA_ARGS__))(::testing::TestParamInfo<fixture::ParamType>(        \
            *static_cast<const fixture::ParamType*>(gtest_compat_value_), gtest_compat_index_))); \
    }                                                                                             \
    GTEST_COMPAT_UNUSED_ static const bool gtest_##prefix##fixture##_dummy_ =                     \
        ::testing::internal::AddParamInstantiation(                                               \
            #fixture, ::testing::internal::ParamSuiteKey<fixture>(),                              \
            {#prefix, &gtest_##prefix##fixture##_EvalGenerator_,                                  \
             &gtest_##prefix##fixture##_EvalGenerateName_,                                        \
             &::testing::internal::PrintParam<fixture::ParamType>, ::testing::internal::Here()})
#define INSTANTIATE_TEST_CASE_P(prefix, fixture, ...) \
    INSTANTIATE_TEST_SUITE_P(prefix, fixture, __VA_ARGS__)

// The generator, and the optional name generator after it, then
// NoNameGenerator: each `...` is given an argument, as C++17 asks.
#define GTEST_COMPAT_FIRST_(first, ...) first
#define GTEST_COMPAT_REST_(...) \
    GTEST_COMPAT_REST_AFTER_(__VA_ARGS__, ::testing::internal::NoNameGenerator{})
#define GTEST_COMPAT_REST_AFTER_(first, ...) __VA_ARGS__

#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(fixture)                            \
    GTEST_COMPAT_UNUSED_ static const bool gtest_allow_ignore_##fixture = []() noexcept { \
        ::testing::internal::AllowUninstantiated(#fixture);                               \
        return true;                                                                      \
    }()
// NOLINTEND(bugprone-macro-parentheses)
