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

#include <gtest/internal/printer.h>
#include <gtest/internal/registration.h>
#include <gtest/internal/test.h>

#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <source_location>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace testing {

namespace internal {
// The parameter of the test running on the calling thread.
[[nodiscard]] const void* CurrentParam();
}  // namespace internal

template <class T>
class WithParamInterface {
public:
    using ParamType = T;
    virtual ~WithParamInterface() = default;

    // The running test's parameter; valid in the fixture's constructor too.
    [[nodiscard]] static const ParamType& GetParam() {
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

    [[nodiscard]] iterator begin() const { return values_->begin(); }
    [[nodiscard]] iterator end() const { return values_->end(); }
    [[nodiscard]] const std::shared_ptr<std::deque<T>>& shared() const { return values_; }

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
        return ParamGenerator<T>(std::apply(
            [](const auto&... items) { return std::deque<T>{static_cast<T>(items)...}; }, items_));
    }

private:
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
        if constexpr (N == std::tuple_size_v<Row>) {
            rows.emplace_back(done...);
        } else {
            for (const auto& value : std::get<N>(typed)) {
                Fill<N + 1>(typed, rows, done..., value);
            }
        }
    }

    std::tuple<Generators...> generators_;
};

// Whether a parameter name may stand in a test name: letters, digits and
// underscores, not empty.
[[nodiscard]] bool IsValidParamName(const std::string& name);

void EnlistParamSuiteOf(const char* fixture, void (*expand)());
// A failing test for a parameterised suite with tests and no values
// (`has_tests`), or values and no tests.
void ReportUninstantiatedSuite(const std::string& fixture, std::source_location where,
                               bool has_tests);
// Why a generated parameter name cannot name a test, or empty.
[[nodiscard]] std::string ParamNameProblem(const std::string& name,
                                           const std::vector<std::string>& taken,
                                           std::source_location where);

// One fixture's TEST_Ps and instantiations.
template <class Fixture>
class ParamSuite {
public:
    using ParamType = typename Fixture::ParamType;
    using NameOf = std::string (*)(const TestParamInfo<ParamType>&);

    static ParamSuite& Get() {
        static ParamSuite suite;
        return suite;
    }

    struct Pattern {
        std::string name;
        Factory factory;
        Hook set_up_suite;
        Hook tear_down_suite;
        std::source_location where;
    };
    struct Instantiation {
        std::string prefix;
        ParamGenerator<ParamType> (*generator)();
        NameOf name_of;
        std::source_location where;
    };

    void AddPattern(const char* fixture, Pattern pattern) {
        Enlist(fixture);
        patterns_.push_back(std::move(pattern));
    }
    void AddInstantiation(const char* fixture, Instantiation instantiation) {
        Enlist(fixture);
        instantiations_.push_back(std::move(instantiation));
    }

private:
    void Enlist(const char* fixture) {
        if (!enlisted_) {
            enlisted_ = true;
            fixture_ = fixture;
            EnlistParamSuiteOf(fixture, &Expand);
        }
    }

    // Makes the suite's tests, in GoogleTest's order; a suite with values
    // and no tests, or tests and no values, is a mistake a failing test
    // reports.
    static void Expand() {
        ParamSuite& suite = Get();
        if (suite.patterns_.empty()) {
            ReportUninstantiatedSuite(suite.fixture_, suite.instantiations_.front().where, false);
            return;
        }
        std::vector<ParamGenerator<ParamType>> values;
        values.reserve(suite.instantiations_.size());
        bool any = false;
        for (const Instantiation& instantiation : suite.instantiations_) {
            values.push_back(instantiation.generator());
            any = any || values.back().begin() != values.back().end();
        }
        if (!any) {
            ReportUninstantiatedSuite(suite.fixture_, suite.patterns_.front().where, true);
            return;
        }
        for (const Pattern& pattern : suite.patterns_) {
            for (std::size_t i = 0; i < suite.instantiations_.size(); ++i) {
                suite.AddRows(pattern, suite.instantiations_[i], values[i]);
            }
        }
    }

    void AddRows(const Pattern& pattern, const Instantiation& instantiation,
                 const ParamGenerator<ParamType>& values) const {
        const std::string suite_name =
            instantiation.prefix.empty() ? fixture_ : instantiation.prefix + "/" + fixture_;
        std::size_t index = 0;
        std::vector<std::string> names;
        for (const ParamType& value : values) {
            TestSpec spec;
            spec.suite = suite_name;
            const std::string param_name =
                instantiation.name_of(TestParamInfo<ParamType>(value, index));
            spec.name = pattern.name + "/" + param_name;
            spec.value_param = PrintToString(value);
            spec.factory = pattern.factory;
            spec.set_up_suite = pattern.set_up_suite;
            spec.tear_down_suite = pattern.tear_down_suite;
            spec.param = &value;
            spec.param_owner = values.shared();
            spec.where = pattern.where;
            spec.failure = ParamNameProblem(param_name, names, instantiation.where);
            names.push_back(param_name);
            AddTestSpec(std::move(spec));
            ++index;
        }
    }

    bool enlisted_ = false;
    std::string fixture_;
    std::vector<Pattern> patterns_;
    std::vector<Instantiation> instantiations_;
};

template <class T>
bool AddParamPattern(const char* fixture, const char* name,
                     std::source_location where = std::source_location::current()) noexcept {
    using Fixture = typename T::GtestCompatFixture;
    ParamSuite<Fixture>::Get().AddPattern(
        fixture, {name, &MakeTest<T>, &SuiteSetUp<T>, &SuiteTearDown<T>, where});
    return true;
}

template <class Fixture>
bool AddInstantiation(const char* prefix, const char* fixture,
                      ParamGenerator<typename Fixture::ParamType> (*generator)(),
                      std::string (*name_of)(const TestParamInfo<typename Fixture::ParamType>&),
                      std::source_location where = std::source_location::current()) noexcept {
    ParamSuite<Fixture>::Get().AddInstantiation(fixture, {prefix, generator, name_of, where});
    return true;
}

template <class T>
std::string IndexName(const TestParamInfo<T>& info) {
    return std::to_string(info.index);
}

// The name generator an instantiation gives, or the index.
template <class T>
auto PickNameGenerator() {
    return &IndexName<T>;
}
template <class T, class NameGenerator>
NameGenerator PickNameGenerator(NameGenerator generator) {
    return generator;
}

// Suites that may stay without an instantiation.
void AllowUninstantiated(const char* fixture);

}  // namespace internal

template <class... Items>
[[nodiscard]] internal::ValueArray<Items...> Values(Items... items) {
    return internal::ValueArray<Items...>(std::move(items)...);
}

template <class Iterator>
[[nodiscard]] ParamGenerator<typename std::iterator_traits<Iterator>::value_type> ValuesIn(
    Iterator begin, Iterator end) {
    using T = typename std::iterator_traits<Iterator>::value_type;
    return ParamGenerator<T>(std::deque<T>(begin, end));
}
template <class T, std::size_t N>
[[nodiscard]] ParamGenerator<T> ValuesIn(const T (&array)[N]) {
    return ValuesIn(array, array + N);
}
template <class Container>
[[nodiscard]] ParamGenerator<typename Container::value_type> ValuesIn(const Container& container) {
    return ValuesIn(container.begin(), container.end());
}

// start, start + step, ... while below end.
template <class T, class Step>
[[nodiscard]] ParamGenerator<T> Range(T start, T end, Step step) {
    std::deque<T> values;
    for (T value = start; value < end; value = static_cast<T>(value + step)) {
        values.push_back(value);
    }
    return ParamGenerator<T>(std::move(values));
}
template <class T>
[[nodiscard]] ParamGenerator<T> Range(T start, T end) {
    return Range(start, end, 1);
}

[[nodiscard]] inline ParamGenerator<bool> Bool() {
    return ParamGenerator<bool>(std::deque<bool>{false, true});
}

template <class... Generators>
[[nodiscard]] internal::CartesianProduct<Generators...> Combine(const Generators&... generators) {
    return internal::CartesianProduct<Generators...>(generators...);
}

}  // namespace testing

#define GTEST_COMPAT_TEST_P_(fixture, name)                                                      \
    class GTEST_COMPAT_TEST_CLASS_(fixture, name) : public fixture {                             \
        GTEST_COMPAT_TEST_MEMBERS_(fixture)                                                      \
        GTEST_COMPAT_TEST_CLASS_(fixture, name)() = default;                                     \
                                                                                                 \
    private:                                                                                     \
        void TestBody() override;                                                                \
    };                                                                                           \
    [[maybe_unused]] static const bool GTEST_COMPAT_CONCAT(gtest_compat_pattern_, __COUNTER__) = \
        ::testing::internal::AddParamPattern<GTEST_COMPAT_TEST_CLASS_(fixture, name)>(#fixture,  \
                                                                                      #name);    \
    void GTEST_COMPAT_TEST_CLASS_(fixture, name)::TestBody()
#define TEST_P(fixture, name) GTEST_COMPAT_TEST_P_(fixture, name)

#define INSTANTIATE_TEST_SUITE_P(prefix, fixture, ...)                                   \
    static ::testing::ParamGenerator<fixture::ParamType>                                 \
        gtest_##prefix##fixture##_EvalGenerator_() {                                     \
        return GTEST_COMPAT_FIRST_(__VA_ARGS__, unused);                                 \
    }                                                                                    \
    static std::string gtest_##prefix##fixture##_EvalGenerateName_(                      \
        const ::testing::TestParamInfo<fixture::ParamType>& gtest_compat_info_) {        \
        return ::std::string(::testing::internal::PickNameGenerator<fixture::ParamType>( \
            GTEST_COMPAT_REST_(__VA_ARGS__))(gtest_compat_info_));                       \
    }                                                                                    \
    [[maybe_unused]] static const bool gtest_##prefix##fixture##_dummy_ =                \
        ::testing::internal::AddInstantiation<fixture>(                                  \
            #prefix, #fixture, &gtest_##prefix##fixture##_EvalGenerator_,                \
            &gtest_##prefix##fixture##_EvalGenerateName_)
#define INSTANTIATE_TEST_CASE_P(prefix, fixture, ...) \
    INSTANTIATE_TEST_SUITE_P(prefix, fixture, __VA_ARGS__)

// The generator, and the optional name generator after it.
#define GTEST_COMPAT_FIRST_(first, ...) first
#define GTEST_COMPAT_REST_(first, ...) __VA_ARGS__

#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(fixture)             \
    [[maybe_unused]] static const bool gtest_allow_ignore_##fixture = [] { \
        ::testing::internal::AllowUninstantiated(#fixture);                \
        return true;                                                       \
    }()
