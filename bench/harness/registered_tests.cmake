# Writes two sources of the same 2,000 registered tests in 40 suites, one for
# our harness and one for GoogleTest: the program CTest starts once per test,
# each time to run one of them alone.
function(service_write_registered_tests ours theirs)
  set(harness_source "#include <harness/registry.hpp>\n\n")
  set(gtest_source "#include <gtest/gtest.h>\n\n")
  foreach(i RANGE 1999)
    math(EXPR suite "${i} / 50")
    string(APPEND harness_source "HARNESS_TEST(test_${i}, .suite = \"suite_${suite}\") {}\n")
    string(APPEND gtest_source "TEST(suite_${suite}, test_${i}) {}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${ours}" CONTENT "${harness_source}" @ONLY)
  file(CONFIGURE OUTPUT "${theirs}" CONTENT "${gtest_source}" @ONLY)
endfunction()
