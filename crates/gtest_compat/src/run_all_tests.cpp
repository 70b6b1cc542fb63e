// InitGoogleTest and RUN_ALL_TESTS: the program runs as a front-end program
// of the harness, which reads GoogleTest's command line when it is given and
// the harness's own otherwise. InitGoogleTest fills the flags the program
// may read and takes GoogleTest's flags out of its arguments, as GoogleTest
// does; RUN_ALL_TESTS hands the harness the arguments as they were, with the
// flags the program set in code after them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <harness/front_end.hpp>

#include "run_model.hpp"
#include "table.hpp"

namespace testing {
namespace {

// The arguments as the program was started.
std::vector<std::string> g_arguments;
// The flags the command line gave; built on first use, as its texts may
// throw.
::harness::GoogleTestFlags& given() {
    static ::harness::GoogleTestFlags flags;
    return flags;
}

::harness::GoogleTestFlags current_flags() {
    return {.filter = FLAGS_gtest_filter,
            .repeat = FLAGS_gtest_repeat,
            .shuffle = FLAGS_gtest_shuffle,
            .random_seed = FLAGS_gtest_random_seed,
            .also_run_disabled_tests = FLAGS_gtest_also_run_disabled_tests,
            .break_on_failure = FLAGS_gtest_break_on_failure,
            .fail_fast = FLAGS_gtest_fail_fast,
            .brief = FLAGS_gtest_brief,
            .color = FLAGS_gtest_color,
            .death_test_style = FLAGS_gtest_death_test_style,
            .output = FLAGS_gtest_output,
            .list_tests = FLAGS_gtest_list_tests,
            .print_time = given().print_time};
}

void set_flags(const ::harness::GoogleTestFlags& flags) {
    FLAGS_gtest_filter = flags.filter;
    FLAGS_gtest_repeat = flags.repeat;
    FLAGS_gtest_shuffle = flags.shuffle;
    FLAGS_gtest_random_seed = flags.random_seed;
    FLAGS_gtest_also_run_disabled_tests = flags.also_run_disabled_tests;
    FLAGS_gtest_break_on_failure = flags.break_on_failure;
    FLAGS_gtest_fail_fast = flags.fail_fast;
    FLAGS_gtest_brief = flags.brief;
    FLAGS_gtest_color = flags.color;
    FLAGS_gtest_death_test_style = flags.death_test_style;
    FLAGS_gtest_output = flags.output;
    FLAGS_gtest_list_tests = flags.list_tests;
}

bool is_flag(std::string_view arg) {
    return arg.starts_with("--gtest_") || arg.starts_with("-gtest_");
}

}  // namespace

void InitGoogleTest(int* argc, char** argv) {
    internal::NoteOriginalWorkingDir();
    g_arguments.assign(argv, argv + *argc);
    std::vector<std::string_view> args(g_arguments.begin() + (*argc > 0 ? 1 : 0),
                                       g_arguments.end());
    // A refused flag is reported by RUN_ALL_TESTS, which reads them again.
    if (const auto flags = ::harness::read_gtest_flags(*argc > 0 ? argv[0] : "", args)) {
        given() = *flags;
        set_flags(*flags);
    }
    int kept = *argc > 0 ? 1 : 0;
    for (int i = kept; i < *argc; ++i) {
        if (!is_flag(argv[i])) {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    internal::HandTestsToHarness();
}

void InitGoogleTest() {
    internal::NoteOriginalWorkingDir();
    internal::HandTestsToHarness();
}

namespace internal {

int RunAllTests() {
    HandTestsToHarness();
    std::vector<std::string> arguments = g_arguments;
    if (arguments.empty()) {
        arguments.emplace_back("tests");
    }
    for (std::string& set_in_code : ::harness::gtest_flag_arguments(given(), current_flags())) {
        arguments.push_back(std::move(set_in_code));
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    PrepareRunForListeners();
    const int status = ::harness::front_end_main(static_cast<int>(arguments.size()), argv.data());
    // After the reports are out: a listener that fails here costs no report.
    FinishRunForListeners();
    return status;
}

}  // namespace internal
}  // namespace testing
