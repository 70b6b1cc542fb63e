# Runs the discovery script on the harness's fixtures and reads what it
# registered back through CTest itself (`ctest --show-only=json-v1` on a
# directory that includes the generated file): names, command lines and
# properties.
#
# Inputs: SCRIPT (ServiceHarnessDiscoverTests.cmake), CHECKS_FIXTURE,
# FIXTURE and AUTHORING_FIXTURE (the harness's fixture programs),
# CHECKS_SOURCE (the checks fixture's source), WORK_DIR.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/ctest_json.cmake")

# Discovers `executable` with the inputs given as NAME VALUE pairs (lists as
# VALUE with ";") into a directory of its own, and sets `json` to what CTest
# then shows.
function(discover json executable)
  set(dir "${WORK_DIR}/${ARGV2}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  set(inputs "")
  set(defaults
    TEST_EXECUTABLE "${executable}" TEST_LAUNCHER "" TEST_EMULATOR ""
    TEST_WORKING_DIR "${dir}" TEST_PREFIX "" TEST_SUFFIX "" TEST_EXTRA_ARGS ""
    TEST_PROPERTIES "" TEST_LIST listed TEST_SOURCE_ROOT "${WORK_DIR}/source-root"
    TEST_DISCOVERY_TIMEOUT 30 TEST_CMAKE_COMMAND "${CMAKE_COMMAND}"
    CTEST_FILE "${dir}/tests.cmake")
  set(given ${ARGN})
  list(REMOVE_AT given 0)
  foreach(list_name IN ITEMS defaults given)
    set(items "${${list_name}}")
    list(LENGTH items count)
    set(i 0)
    while(i LESS count)
      list(GET items ${i} name)
      math(EXPR i "${i} + 1")
      list(GET items ${i} value)
      math(EXPR i "${i} + 1")
      string(REPLACE "," ";" value "${value}")
      string(APPEND inputs "set(${name} [==[${value}]==])\n")
    endwhile()
  endforeach()
  file(WRITE "${dir}/inputs.cmake" "${inputs}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DTEST_INPUTS=${dir}/inputs.cmake" -P "${SCRIPT}"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "discovery failed:\n${errors}")
  endif()
  file(WRITE "${dir}/CTestTestfile.cmake"
       "include(tests.cmake)\nset_tests_properties(\${listed} PROPERTIES COST 7)\n")
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --show-only=json-v1
                  WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE shown RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest could not read the tests:\n${shown}")
  endif()
  set(${json} "${shown}" PARENT_SCOPE)
endfunction()

function(line_of out text)
  file(STRINGS "${CHECKS_SOURCE}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(FIND "${line}" "${text}" at)
    if(at GREATER -1)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "not in the checks fixture: ${text}")
endfunction()

# Everything a call can ask for, on the registered tests of the checks
# fixture.
discover(json "${CHECKS_FIXTURE}" all
  TEST_PREFIX "p."
  TEST_SUFFIX ".s"
  TEST_LAUNCHER "${CMAKE_COMMAND},-E,env,LAUNCHED=1"
  TEST_EXTRA_ARGS "-Z,unstable-options,--ensure-time"
  TEST_PROPERTIES "LABELS,mine,ENVIRONMENT,A=1")
set(name "p.comparison_shows_both_sides.s")
test_command(command "${json}" "${name}")
set(expected "${CMAKE_COMMAND}" -E env LAUNCHED=1 "${CHECKS_FIXTURE}" -Z unstable-options
    --ensure-time --exact -- comparison_shows_both_sides)
if(NOT command STREQUAL expected)
  message(FATAL_ERROR "The launcher comes first and the options before the name: ${command}")
endif()
expect_property("${json}" "${name}" LABELS "mine;unit")
expect_property("${json}" "${name}" ENVIRONMENT "A=1")
# The script of TEST_INCLUDE_FILES sees every name in the list.
expect_property("${json}" "${name}" COST 7.0)
expect_property("${json}" "p.table::passes.s" COST 7.0)
expect_property("${json}" "${name}" WORKING_DIRECTORY "${WORK_DIR}/all")
expect_property("${json}" "${name}" DISABLED NOTFOUND)
expect_timeout("${json}" "${name}" 1100)
expect_timeout("${json}" "p.store::integration_kind.s" 2000)
expect_property("${json}" "p.store::integration_kind.s" LABELS "integration;mine")
expect_property("${json}" "p.ignored_registered.s" DISABLED ON)
line_of(line "HARNESS_TEST(comparison_shows_both_sides)")
# CTest shows custom properties only from CMake 3.30 on: read the file.
file(READ "${WORK_DIR}/all/tests.cmake" generated)
string(FIND "${generated}"
       "DEF_SOURCE_LINE [=[${WORK_DIR}/source-root/crates/harness/tests/checks_fixture.cpp:${line}]=]" at)
if(at EQUAL -1)
  message(FATAL_ERROR "No definition line for ${name}:\n${generated}")
endif()
test_property(skip "${json}" "${name}" SKIP_REGULAR_EXPRESSION)
# CTest tries each expression of the list on its own.
foreach(expression IN LISTS skip)
  if("test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured" MATCHES "${expression}")
    message(FATAL_ERROR "A passing run counts as skipped: ${expression}")
  endif()
endforeach()
if(NOT "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured" MATCHES "${skip}")
  message(FATAL_ERROR "A skipped run is not recognised: ${skip}")
endif()

# Without the options that change them: no TIMEOUT, the kind alone as label;
# and tests that run their ignored tests do not disable them.
discover(json "${CHECKS_FIXTURE}" plain TEST_EXTRA_ARGS "--include-ignored")
expect_property("${json}" "comparison_shows_both_sides" TIMEOUT NOTFOUND)
expect_property("${json}" "comparison_shows_both_sides" LABELS unit)
expect_property("${json}" "ignored_registered" DISABLED NOTFOUND)

# Names that hold markup, quotes and spaces reach the command line as they
# are, one argument each.
set(ENV{HARNESS_FIXTURE_TABLE} formats)
discover(json "${FIXTURE}" formats)
unset(ENV{HARNESS_FIXTURE_TABLE})
test_command(command "${json}" "markup <&\"'> name")
list(GET command -1 filter)
if(NOT filter STREQUAL "markup <&\"'> name")
  message(FATAL_ERROR "A name was not kept whole: ${command}")
endif()
expect_property("${json}" "ignored_with_message" DISABLED ON)
# Isolation and a JUnit document per test, through CTest's environment
# modifications; a run of CTest then leaves both its own JUnit and ours.
discover(json "${FIXTURE}" reports TEST_ISOLATE "ON"
  TEST_REPORT_DIRECTORY "${WORK_DIR}/reports/xml" TEST_PROPERTIES "ENVIRONMENT,A=1")
expect_property("${json}" "passes" ENVIRONMENT "A=1")
expect_property("${json}" "passes" ENVIRONMENT_MODIFICATION
  "SERVICE_TEST_ISOLATE=set:1;XML_OUTPUT_FILE=set:${WORK_DIR}/reports/xml/passes.xml")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --output-junit ctest.xml -R "^(passes|fails_plain_check)$"
                WORKING_DIRECTORY "${WORK_DIR}/reports" OUTPUT_VARIABLE ran RESULT_VARIABLE status)
foreach(file IN ITEMS "${WORK_DIR}/reports/ctest.xml" "${WORK_DIR}/reports/xml/passes.xml"
                      "${WORK_DIR}/reports/xml/fails_plain_check.xml")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "No ${file} after:\n${ran}")
  endif()
endforeach()
file(READ "${WORK_DIR}/reports/xml/fails_plain_check.xml" report)
if(NOT report MATCHES "<failure")
  message(FATAL_ERROR "The failing test's own document names no failure:\n${report}")
endif()
# Each row of a parameterised test and each type of a typed test is a test
# of its own; tags are labels beside the kind, and beside the caller's.
discover(json "${AUTHORING_FIXTURE}" authoring)
test_command(command "${json}" "param::pairs/2,true")
list(GET command -1 filter)
if(NOT filter STREQUAL "param::pairs/2,true")
  message(FATAL_ERROR "A row is not selected by its own name: ${command}")
endif()
expect_property("${json}" "param::pairs/2,true" LABELS "product;unit")
expect_property("${json}" "param::words/#1" LABELS unit)
expect_property("${json}" "typed::default_is_empty/std::string" LABELS unit)
expect_property("${json}" "names::tagged" LABELS "db;slow;unit")
discover(json "${AUTHORING_FIXTURE}" authoring-labels TEST_PROPERTIES "LABELS,mine")
expect_property("${json}" "names::tagged" LABELS "db;mine;slow;unit")
expect_property("${json}" "first::same_name" LABELS "mine;unit")
message(STATUS "Discovery registers what the harness lists")
