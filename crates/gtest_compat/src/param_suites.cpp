// Value-parameterised suites: what TEST_P and INSTANTIATE_TEST_SUITE_P
// record while the program starts, and the tests made from it, in
// GoogleTest's order: for each TEST_P, for each instantiation, each value.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "table.hpp"

namespace testing::internal {
namespace {

struct ParamSuiteRecord {
    std::string fixture;
    std::vector<ParamPattern> patterns;
    std::vector<ParamInstantiation> instantiations;
};

struct ParamSuites {
    // In the order each suite was first named.
    std::deque<ParamSuiteRecord> suites;
    std::unordered_map<const void*, ParamSuiteRecord*> by_key;
};

// Never destroyed, as the table is not (table.cpp).
ParamSuites& param_suites() {
    static ParamSuites& instance = *new ParamSuites;
    return instance;
}

ParamSuiteRecord& SuiteOf(const char* fixture, const void* key) {
    ParamSuites& all = param_suites();
    const auto [at, added] = all.by_key.emplace(key, nullptr);
    if (added) {
        at->second = &all.suites.emplace_back(ParamSuiteRecord{fixture, {}, {}});
    }
    return *at->second;
}

void AddRows(const std::string& fixture, const ParamPattern& pattern,
             const ParamInstantiation& instantiation, const ParamValues& values) {
    const std::string suite = std::string_view(instantiation.prefix).empty()
                                  ? fixture
                                  : std::string(instantiation.prefix) + "/" + fixture;
    std::vector<std::string> names;
    for (std::size_t index = 0; index < values.count; ++index) {
        const void* value = values.at(values.owner.get(), index);
        const std::string param_name = instantiation.name_of(value, index);
        TestSpec spec;
        spec.suite = suite;
        spec.failure = ParamNameProblem(param_name, names, instantiation.where);
        // A name that cannot stand keeps the test apart by its index.
        spec.name = std::string(pattern.name) + "/" +
                    (spec.failure.empty() ? param_name : std::to_string(index));
        spec.value_param = instantiation.print(value);
        spec.factory = pattern.factory;
        spec.set_up_suite = pattern.set_up_suite;
        spec.tear_down_suite = pattern.tear_down_suite;
        spec.param = value;
        spec.param_owner = values.owner;
        spec.where = pattern.where;
        names.push_back(param_name);
        AddTestSpec(std::move(spec));
    }
}

// A suite with values and no tests, or tests and no values, is a mistake a
// failing test reports.
void Expand(const ParamSuiteRecord& suite) {
    if (suite.patterns.empty()) {
        ReportUninstantiatedSuite(suite.fixture, suite.instantiations.front().where, false);
        return;
    }
    std::vector<ParamValues> values;
    values.reserve(suite.instantiations.size());
    std::size_t count = 0;
    for (const ParamInstantiation& instantiation : suite.instantiations) {
        values.push_back(instantiation.generate());
        count += values.back().count;
    }
    if (count == 0) {
        ReportUninstantiatedSuite(suite.fixture, suite.patterns.front().where, true);
        return;
    }
    for (const ParamPattern& pattern : suite.patterns) {
        for (std::size_t i = 0; i < suite.instantiations.size(); ++i) {
            AddRows(suite.fixture, pattern, suite.instantiations[i], values[i]);
        }
    }
}

}  // namespace

bool AddParamPattern(const char* fixture, const void* suite_key,
                     const ParamPattern& pattern) noexcept {
    SuiteOf(fixture, suite_key).patterns.push_back(pattern);
    return true;
}

bool AddParamInstantiation(const char* fixture, const void* suite_key,
                           const ParamInstantiation& instantiation) noexcept {
    SuiteOf(fixture, suite_key).instantiations.push_back(instantiation);
    return true;
}

void ExpandParamSuites() {
    for (const ParamSuiteRecord& suite : param_suites().suites) {
        Expand(suite);
    }
}

}  // namespace testing::internal
