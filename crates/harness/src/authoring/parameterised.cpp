// The registration of parameterised and typed tests: how a row is named, and
// the test that stands for a source without values.

#include <deque>
#include <string>
#include <unordered_map>

#include <harness/harness.hpp>
#include <harness/parameterised.hpp>
#include <harness/typed.hpp>

#include "execute/caught.hpp"
#include "execute/failure.hpp"

namespace harness::detail {
namespace {

// Counted in bytes, after short_name has taken off the enclosing quotes.
constexpr std::size_t kLongestShortName = 32;

// Why each test that stands for a broken source fails, by the address of
// its registered name. Written during static initialisation only.
std::unordered_map<const char*, std::string>& broken_sources() {
    static std::unordered_map<const char*, std::string> messages;
    return messages;
}

// Finds its message by the address of the running test's name, not by its text, so the key stored
// in register_rows has to be the registry's own copy of the name.
TestOutcome broken_source_test() {
    const auto message = broken_sources().find(harness::current_test_name().data());
    return std::unexpected(message == broken_sources().end() ? std::string("no values")
                                                             : message->second);
}

bool short_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '+' || c == '-';
}

}  // namespace

// Turns a rendered value into a row name, or returns an empty string when it is unsuitable: "abc"
// in quotes gives abc, while a text with a blank, a slash or an escape gives nothing.
// register_rows numbers a row whose name is empty.
std::string short_name(std::string_view rendered) {
    if (rendered.size() >= 2 && rendered.front() == '"' && rendered.back() == '"') {
        rendered = rendered.substr(1, rendered.size() - 2);
    }
    if (rendered.empty() || rendered.size() > kLongestShortName) {
        return {};
    }
    for (const char c : rendered) {
        if (!short_name_character(c)) {
            return {};
        }
    }
    return std::string(rendered);
}

// Call it from within a catch handler, since it describes the exception being handled there.
std::string source_failure() {
    return current_exception_description();
}

void register_rows(std::string_view name, TestFunction function, const TestOptions& options,
                   std::source_location where, const std::vector<std::string>& names,
                   const SuiteHooks* suite, std::string_view default_suite,
                   const std::string& broken) {
    // A source without rows still registers one test, which fails with the reason, so the gap
    // shows up in the run. It gets neither a row nor the suite hooks, so no set-up runs for it.
    if (!broken.empty() || names.empty()) {
        std::string message = "the parameterised test has no rows to run: ";
        message +=
            broken.empty() ? "its list of values is empty" : "reading its values threw " + broken;
        const TestDescriptor& test =
            register_member(name, &broken_source_test, options, where, {}, default_suite);
        broken_sources().emplace(test.name.data(), std::move(message));
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names "a", "", "b" register as NAME/a, NAME/#1 and NAME/b; the index counts all rows,
        // named or not.
        const std::string row = names[i].empty() ? "#" + std::to_string(i) : names[i];
        static_cast<void>(register_member(name, function, options, where,
                                          {.row_name = row, .row = i, .suite = suite},
                                          default_suite));
    }
}

std::string type_row_name(const std::type_info& type) {
    struct Alias {
        std::string_view spelled;
        std::string_view as;
    };
    // Spelled with the demangler's blanks, so these must be replaced before the loop below removes
    // them.
    static constexpr Alias kAliases[] = {
        {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
         "std::string"},
        {"std::basic_string_view<char, std::char_traits<char> >", "std::string_view"},
    };
    std::string name = demangled(type.name());
    for (const Alias& alias : kAliases) {
        for (auto at = name.find(alias.spelled); at != std::string::npos;
             at = name.find(alias.spelled, at + alias.as.size())) {
            name.replace(at, alias.spelled.size(), alias.as);
        }
    }
    // The demangler's blanks inside template arguments: "std::pair<int,int>".
    for (const std::string_view spaced : {", ", " >"}) {
        // Erases the blank after a comma but the one before a closing bracket, hence the offset of
        // 1 or 0. The blank in "unsigned char" matches neither pattern and stays.
        for (auto at = name.find(spaced); at != std::string::npos; at = name.find(spaced, at)) {
            name.erase(at + (spaced.front() == ' ' ? 0 : 1), 1);
        }
    }
    return name;
}

}  // namespace harness::detail
