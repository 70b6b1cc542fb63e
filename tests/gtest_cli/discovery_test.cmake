# CMake's own gtest_discover_tests on a front-end program and on the
# GoogleTest build of the same suites: both must register the same CTest
# tests, with the same arguments and properties (the program aside).
#
# Inputs: FRONT_END and REFERENCE (the two programs), PROJECT_DIR (the
# project that registers one), WORK_DIR.

cmake_minimum_required(VERSION 3.25)

# Sets `out` to one line per registered test: its name, its arguments after
# the program, and its properties but the working folder.
function(registered out program name)
  set(build "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${build}"
                          "-DPROGRAM=${program}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring for ${name} failed:\n${errors}")
  endif()
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --show-only=json-v1
                  WORKING_DIRECTORY "${build}" OUTPUT_VARIABLE shown
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest could not read the tests of ${name}:\n${shown}${errors}")
  endif()
  string(JSON count LENGTH "${shown}" tests)
  set(lines "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON test_name GET "${shown}" tests ${i} name)
      string(JSON argc LENGTH "${shown}" tests ${i} command)
      set(args "")
      if(argc GREATER 1)
        math(EXPR last_arg "${argc} - 1")
        foreach(a RANGE 1 ${last_arg})
          string(JSON arg GET "${shown}" tests ${i} command ${a})
          string(APPEND args " ${arg}")
        endforeach()
      endif()
      set(properties "")
      string(JSON property_count ERROR_VARIABLE none LENGTH "${shown}" tests ${i} properties)
      if(NOT none AND property_count GREATER 0)
        math(EXPR last_property "${property_count} - 1")
        foreach(p RANGE ${last_property})
          string(JSON property_name GET "${shown}" tests ${i} properties ${p} name)
          if(NOT property_name STREQUAL "WORKING_DIRECTORY")
            string(JSON property_value GET "${shown}" tests ${i} properties ${p} value)
            string(APPEND properties " ${property_name}=${property_value}")
          endif()
        endforeach()
      endif()
      string(APPEND lines "${test_name} |${args} |${properties}\n")
    endforeach()
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Sets `out` to one line per test as CTest ran it: its name and how it
# ended (Passed, Failed, Skipped, Disabled).
function(outcomes out name)
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -j4 --timeout 60
                  WORKING_DIRECTORY "${WORK_DIR}/${name}" OUTPUT_VARIABLE shown
                  ERROR_VARIABLE shown)
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" results "${shown}")
  set(lines "")
  foreach(result IN LISTS results)
    string(REGEX REPLACE "Test +#[0-9]+: ([^ ]+) [ .*]*([A-Za-z]+).*" "\\1 \\2" line "${result}")
    string(REGEX REPLACE "Not$" "Disabled" line "${line}")
    list(APPEND lines "${line}")
  endforeach()
  list(SORT lines)
  list(JOIN lines "\n" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

registered(front_end "${FRONT_END}" front_end)
registered(reference "${REFERENCE}" reference)
if(front_end STREQUAL "")
  message(FATAL_ERROR "gtest_discover_tests registered no test for the front end")
endif()
if(NOT front_end STREQUAL reference)
  message(FATAL_ERROR "the registered tests differ.\nfront end:\n${front_end}\nGoogleTest:\n${reference}")
endif()
outcomes(front_end_ran front_end)
outcomes(reference_ran reference)
if(NOT front_end_ran STREQUAL reference_ran)
  message(FATAL_ERROR "the tests end differently under CTest.\nfront end:\n${front_end_ran}\nGoogleTest:\n${reference_ran}")
endif()
message(STATUS "both register:\n${front_end}and end as:\n${front_end_ran}")
