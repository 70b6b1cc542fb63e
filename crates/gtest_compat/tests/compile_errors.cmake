# What the front end does not build is a compile error that names it: each
# snippet below must fail to compile, with the named thing in the message.
#
# Inputs: CXX, INCLUDES (a ;-list of include folders), WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(flags -std=c++23 -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()

set(failures "")
function(expect_error name regex code)
  set(source "${WORK_DIR}/${name}.cpp")
  file(WRITE "${source}" "#include <gtest/gtest.h>\n${code}\n")
  execute_process(COMMAND "${CXX}" ${flags} "${source}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    set(failures "${failures}${name}: compiled\n" PARENT_SCOPE)
  elseif(NOT "${out}${err}" MATCHES "${regex}")
    set(failures "${failures}${name}: the error does not say '${regex}':\n${err}\n" PARENT_SCOPE)
  endif()
endfunction()

expect_error(own_exit_predicate "a predicate of the program's own is not supported"
  "TEST(A, B) { EXPECT_EXIT(std::exit(1), [](int status) { return status != 0; }, \"\"); }")
expect_error(matcher_assertion "EXPECT_THAT"
  "TEST(A, B) { EXPECT_THAT(1, 2); }")
expect_error(unknown_flag "FLAGS_gtest_print_time"
  "bool f() { return GTEST_FLAG_GET(print_time); }")
expect_error(failure_reporter "ScopedFakeTestPartResultReporter"
  "#include <gtest/gtest-spi.h>\nvoid f(testing::ScopedFakeTestPartResultReporter* reporter);")
expect_error(misspelt_set_up "Setup_should_be_spelled_SetUp"
  "class F : public testing::Test { void Setup() {} };")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "Every snippet failed to compile, naming what it used")
