# Writes one source of 2,000 GoogleTest-style tests in 200 suites: 100
# fixtures of 10 tests each and 100 parameterised fixtures over 10 values,
# built once against the front end and once against GoogleTest. With WORK,
# each test first computes for SCALE_WORK_US microseconds
# (scale_test_body.hpp): suites whose tests keep a processor busy.
function(service_write_gtest_style_tests path)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WORK" "" "")
  set(source "#include <gtest/gtest.h>\n\n#include <string>\n\n")
  set(work "")
  if(arg_WORK)
    string(APPEND source "#include \"scale_test_body.hpp\"\n\n")
    set(work "bench::scale_test_work(); ")
  endif()
  foreach(s RANGE 99)
    string(APPEND source
      "class Plain${s} : public ::testing::Test {\n"
      "protected:\n"
      "    void SetUp() override { text = \"suite ${s}\"; }\n"
      "    std::string text;\n"
      "};\n")
    foreach(t RANGE 9)
      string(APPEND source
        "TEST_F(Plain${s}, Test${t}) { ${work}EXPECT_EQ(text.size(), std::string(\"suite ${s}\").size()); }\n")
    endforeach()
    string(APPEND source
      "class Param${s} : public ::testing::TestWithParam<int> {};\n"
      "TEST_P(Param${s}, StaysBelowTen) { ${work}EXPECT_LT(GetParam(), 10); }\n"
      "INSTANTIATE_TEST_SUITE_P(Values, Param${s}, ::testing::Range(0, 10));\n\n")
  endforeach()
  file(CONFIGURE OUTPUT "${path}" CONTENT "${source}" @ONLY)
endfunction()
