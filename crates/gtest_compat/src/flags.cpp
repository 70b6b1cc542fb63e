// The settings' values before the command line is read: GoogleTest's
// defaults.

#include <gtest/internal/flags.h>
#include <gtest/internal/platform.h>

// The defaults are short enough for a string's own buffer: nothing here
// allocates, or throws, before main.
// NOLINTBEGIN(cert-err58-cpp)
namespace testing {

std::string FLAGS_gtest_filter = "*";
std::int32_t FLAGS_gtest_repeat = 1;
bool FLAGS_gtest_shuffle = false;
std::int32_t FLAGS_gtest_random_seed = 0;
bool FLAGS_gtest_also_run_disabled_tests = false;
bool FLAGS_gtest_break_on_failure = false;
bool FLAGS_gtest_fail_fast = false;
bool FLAGS_gtest_brief = false;
std::string FLAGS_gtest_color = "auto";
std::string FLAGS_gtest_death_test_style = GTEST_DEFAULT_DEATH_TEST_STYLE;
std::string FLAGS_gtest_output;
bool FLAGS_gtest_list_tests = false;

}  // namespace testing
// NOLINTEND(cert-err58-cpp)
