# Run after a harness executable is built (see ServiceHarnessDiscovery.cmake):
# lists its tests and writes CTEST_FILE, which registers one CTest test each.
#
# Inputs: TEST_EXECUTABLE, TEST_PREFIX, TEST_EXTRA_ARGS and TEST_PROPERTIES
# (items joined by the unit separator, ASCII 31), TEST_TIMEOUT, CTEST_FILE.

string(ASCII 31 separator)
string(ASCII 30 semicolon)

# A name or argument as a CMake bracket argument, whatever it holds.
function(_service_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --list --format terse
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT ${TEST_TIMEOUT})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${errors}")
endif()

# Every line is "NAME: test". Semicolons would split a CMake list, so they
# travel as the record separator (ASCII 30) until each line is taken apart.
string(REPLACE ";" "${semicolon}" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(extra_args "")
if(NOT TEST_EXTRA_ARGS STREQUAL "")
  string(REPLACE "${separator}" ";" arg_list "${TEST_EXTRA_ARGS}")
  foreach(arg IN LISTS arg_list)
    _service_bracket(quoted "${arg}")
    string(APPEND extra_args " ${quoted}")
  endforeach()
endif()
set(properties "")
if(NOT TEST_PROPERTIES STREQUAL "")
  string(REPLACE "${separator}" ";" property_list "${TEST_PROPERTIES}")
  foreach(item IN LISTS property_list)
    _service_bracket(quoted "${item}")
    string(APPEND properties " ${quoted}")
  endforeach()
endif()

_service_bracket(executable "${TEST_EXECUTABLE}")
set(content "# Generated from the test list of ${TEST_EXECUTABLE}.\n")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(.+): test$")
    continue()
  endif()
  string(REPLACE "${semicolon}" ";" name "${CMAKE_MATCH_1}")
  _service_bracket(test_name "${TEST_PREFIX}${name}")
  _service_bracket(filter "${name}")
  string(APPEND content "add_test(${test_name} ${executable} --exact -- ${filter}${extra_args})\n")
  if(NOT properties STREQUAL "")
    string(APPEND content "set_tests_properties(${test_name} PROPERTIES${properties})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
