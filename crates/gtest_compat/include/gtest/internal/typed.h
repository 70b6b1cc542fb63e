#pragma once

// Type-parameterised tests. TYPED_TEST_SUITE(FIXTURE, TYPES) names the
// types of a fixture template, TYPED_TEST(FIXTURE, NAME) defines a test run
// once per type, named FIXTURE/INDEX.NAME (or FIXTURE/GENERATED.NAME with a
// name generator). The pattern form: TYPED_TEST_SUITE_P, TYPED_TEST_P,
// REGISTER_TYPED_TEST_SUITE_P, and INSTANTIATE_TYPED_TEST_SUITE_P(PREFIX,
// FIXTURE, TYPES), named PREFIX/FIXTURE/INDEX.NAME. Inside a body the type
// is TypeParam and the fixture TestFixture (its members through this->).

#include <gtest/internal/bridge.h>
#include <gtest/internal/printer.h>
#include <gtest/internal/registration.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace testing {

template <class... Ts>
struct Types {};

namespace internal {

// Types<...> as it is, any other type as a list of one.
template <class T>
struct TypeListOf {
    using type = Types<T>;
};
template <class... Ts>
struct TypeListOf<Types<Ts...>> {
    using type = Types<Ts...>;
};

// Names each type by its index in the list.
struct DefaultNameGenerator {
    template <class T>
    static std::string GetName(int index) {
        return std::to_string(index);
    }
};

template <class NameGenerator = DefaultNameGenerator>
struct NameGeneratorSelector {
    using type = NameGenerator;
};

template <template <class> class... Tests>
struct Templates {};

// Adds one test of test template Test for each type of the list.
template <template <class> class Test, class List, class NameGenerator>
struct TypedRegistrar;

template <template <class> class Test, class... Ts, class NameGenerator>
struct TypedRegistrar<Test, Types<Ts...>, NameGenerator> {
    static void Add(const std::string& suite_prefix, const char* name, const SourcePoint& where) {
        int index = 0;
        const int each[] = {0, (AddOne<Ts>(suite_prefix, name, where, index++), 0)...};
        static_cast<void>(each);
    }

    template <class T>
    static void AddOne(const std::string& suite_prefix, const char* name, const SourcePoint& where,
                       int index) {
        AddTestOf<Test<T>>(suite_prefix + "/" + NameGenerator::template GetName<T>(index), name,
                           TypeNameOf<T>(), where);
    }
};

template <template <class> class Test, class List, class NameGenerator>
bool AddTypedTest(const char* fixture, const char* name, SourcePoint where = Here()) noexcept {
    TypedRegistrar<Test, List, NameGenerator>::Add(fixture, name, where);
    return true;
}

// Type-parameterised pattern suites by name: registered, and instantiated.
void AddTypedPatternSuite(const char* fixture, const SourcePoint& where);
void MarkTypedPatternInstantiated(const char* fixture);

// The test names of a pattern suite, as TYPED_TEST_P defines them and
// REGISTER_TYPED_TEST_SUITE_P lists them.
class TypedSuitePState {
public:
    // Where each test is written, which its results name as GoogleTest's do.
    bool AddTestName(const char* name, SourcePoint where = Here()) noexcept {
        defined_.emplace_back(name);
        written_.push_back(where);
        return true;
    }
    // The registered names, as REGISTER_TYPED_TEST_SUITE_P lists them; the
    // suite is a mistake a failing test reports unless it is instantiated.
    const char* VerifyRegisteredTestNames(const char* fixture, const char* registered,
                                          SourcePoint where = Here()) noexcept {
        AddTypedPatternSuite(fixture, where);
        return registered;
    }
    GTEST_COMPAT_NODISCARD_ const std::vector<std::string>& defined() const { return defined_; }
    // Where the test of that name is written; `otherwise` for a name no
    // TYPED_TEST_P defines.
    GTEST_COMPAT_NODISCARD_ SourcePoint WrittenAt(const std::string& name,
                                                  const SourcePoint& otherwise) const {
        for (std::size_t i = 0; i < defined_.size(); ++i) {
            if (defined_[i] == name) {
                return written_[i];
            }
        }
        return otherwise;
    }

private:
    std::vector<std::string> defined_{};
    std::vector<SourcePoint> written_{};
};

// "A, B ,C" as its names.
GTEST_COMPAT_NODISCARD_ std::vector<std::string> SplitTestNames(TextView registered);

template <class AllTests, class List, class NameGenerator>
struct TypedPatternRegistrar;

template <template <class> class... Tests, class... Ts, class NameGenerator>
struct TypedPatternRegistrar<Templates<Tests...>, Types<Ts...>, NameGenerator> {
    static void Add(const std::string& suite, const std::vector<std::string>& names,
                    const TypedSuitePState& state, const SourcePoint& where) {
        int index = 0;
        const int each[] = {0, (AddType<Ts>(suite, names, state, where, index++), 0)...};
        static_cast<void>(each);
    }

    template <class T>
    static void AddType(const std::string& suite, const std::vector<std::string>& names,
                        const TypedSuitePState& state, const SourcePoint& where, int index) {
        const std::string suite_name = suite + "/" + NameGenerator::template GetName<T>(index);
        std::size_t i = 0;
        const std::string type_name = TypeNameOf<T>();
        const int each[] = {
            0, (AddTest<Tests<T>>(suite_name, names, i++, type_name, state, where), 0)...};
        static_cast<void>(each);
    }

    template <class Test>
    static void AddTest(const std::string& suite_name, const std::vector<std::string>& names,
                        std::size_t i, const std::string& type_name, const TypedSuitePState& state,
                        const SourcePoint& where) {
        const std::string name = i < names.size() ? names[i] : std::to_string(i);
        AddTestOf<Test>(suite_name, name, type_name, state.WrittenAt(name, where));
    }
};

template <class AllTests, class List, class NameGenerator>
bool AddTypedPatternTests(const char* prefix, const char* fixture, const char* registered,
                          const TypedSuitePState& state, SourcePoint where = Here()) noexcept {
    MarkTypedPatternInstantiated(fixture);
    const std::string suite =
        *prefix == '\0' ? std::string(fixture) : std::string(prefix) + "/" + fixture;
    TypedPatternRegistrar<AllTests, List, NameGenerator>::Add(suite, SplitTestNames(registered),
                                                              state, where);
    return true;
}

}  // namespace internal
}  // namespace testing

// NOLINTBEGIN(bugprone-macro-parentheses): the macros' arguments are names and types, which
// parentheses would break.
// The name generator is optional. The macros take every argument as `...`
// and add the default after them, so that a call without one still passes
// an argument to each `...` (which C++17 asks for).
#define TYPED_TEST_SUITE(...) \
    GTEST_COMPAT_TYPED_TEST_SUITE_(__VA_ARGS__, ::testing::internal::DefaultNameGenerator, )
#define GTEST_COMPAT_TYPED_TEST_SUITE_(fixture, types, generator, ...)                   \
    typedef ::testing::internal::TypeListOf<types>::type gtest_type_params_##fixture##_; \
    typedef ::testing::internal::NameGeneratorSelector<generator>::type                  \
        gtest_type_params_##fixture##_NameGenerator
#define TYPED_TEST_CASE(...) TYPED_TEST_SUITE(__VA_ARGS__)

#define TYPED_TEST(fixture, name)                                                                \
    template <typename gtest_TypeParam_>                                                         \
    class GTEST_COMPAT_TEST_CLASS_(fixture, name) : public fixture<gtest_TypeParam_> {           \
    private:                                                                                     \
        typedef fixture<gtest_TypeParam_> TestFixture;                                           \
        typedef gtest_TypeParam_ TypeParam;                                                      \
        void TestBody() override;                                                                \
                                                                                                 \
        GTEST_COMPAT_TEST_MEMBERS_(fixture<gtest_TypeParam_>)                                    \
    };                                                                                           \
    GTEST_COMPAT_UNUSED_ static const bool gtest_##fixture##_##name##_registered_ =              \
        ::testing::internal::AddTypedTest<GTEST_COMPAT_TEST_CLASS_(fixture, name),               \
                                          gtest_type_params_##fixture##_,                        \
                                          gtest_type_params_##fixture##_NameGenerator>(#fixture, \
                                                                                       #name);   \
    template <typename gtest_TypeParam_>                                                         \
    void GTEST_COMPAT_TEST_CLASS_(fixture, name)<gtest_TypeParam_>::TestBody()

#define TYPED_TEST_SUITE_P(fixture) \
    static ::testing::internal::TypedSuitePState gtest_typed_test_suite_p_state_##fixture##_
#define TYPED_TEST_CASE_P(fixture) TYPED_TEST_SUITE_P(fixture)

#define TYPED_TEST_P(fixture, name)                                         \
    namespace gtest_suite_##fixture##_ {                                    \
        template <typename gtest_TypeParam_>                                \
        class name : public fixture<gtest_TypeParam_> {                     \
        private:                                                            \
            typedef fixture<gtest_TypeParam_> TestFixture;                  \
            typedef gtest_TypeParam_ TypeParam;                             \
            void TestBody() override;                                       \
                                                                            \
            GTEST_COMPAT_TEST_MEMBERS_(fixture<gtest_TypeParam_>)           \
        };                                                                  \
        GTEST_COMPAT_UNUSED_ static const bool gtest_##name##_defined_ =    \
            gtest_typed_test_suite_p_state_##fixture##_.AddTestName(#name); \
    }                                                                       \
    template <typename gtest_TypeParam_>                                    \
    void gtest_suite_##fixture##_::name<gtest_TypeParam_>::TestBody()

#define REGISTER_TYPED_TEST_SUITE_P(fixture, ...)                                            \
    namespace gtest_suite_##fixture##_ {                                                     \
        typedef ::testing::internal::Templates<__VA_ARGS__> gtest_AllTests_;                 \
    }                                                                                        \
    GTEST_COMPAT_UNUSED_ static const char* const gtest_registered_test_names_##fixture##_ = \
        gtest_typed_test_suite_p_state_##fixture##_.VerifyRegisteredTestNames(#fixture,      \
                                                                              #__VA_ARGS__)
#define REGISTER_TYPED_TEST_CASE_P(fixture, ...) REGISTER_TYPED_TEST_SUITE_P(fixture, __VA_ARGS__)

#define INSTANTIATE_TYPED_TEST_SUITE_P(...) \
    GTEST_COMPAT_INSTANTIATE_TYPED_(__VA_ARGS__, ::testing::internal::DefaultNameGenerator, )
#define GTEST_COMPAT_INSTANTIATE_TYPED_(prefix, fixture, types, generator, ...) \
    GTEST_COMPAT_UNUSED_ static const bool gtest_##prefix##_##fixture =         \
        ::testing::internal::AddTypedPatternTests<                              \
            gtest_suite_##fixture##_::gtest_AllTests_,                          \
            ::testing::internal::TypeListOf<types>::type,                       \
            ::testing::internal::NameGeneratorSelector<generator>::type>(       \
            #prefix, #fixture, gtest_registered_test_names_##fixture##_,        \
            gtest_typed_test_suite_p_state_##fixture##_)
#define INSTANTIATE_TYPED_TEST_CASE_P(...) INSTANTIATE_TYPED_TEST_SUITE_P(__VA_ARGS__)
// NOLINTEND(bugprone-macro-parentheses)
