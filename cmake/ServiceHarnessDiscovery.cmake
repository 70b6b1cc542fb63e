# service_discover_tests(TARGET
#                        [TEST_PREFIX prefix]
#                        [EXTRA_ARGS arg...]
#                        [PROPERTIES name value...]
#                        [DISCOVERY_TIMEOUT seconds])
#
# Registers every test of a harness executable as a CTest test of its own.
# After TARGET is built, its tests are listed with `--list --format terse`, and
# each becomes a CTest test named TEST_PREFIX followed by the test's name,
# running `TARGET --exact -- NAME EXTRA_ARGS...`. `ctest -R` then selects
# single tests, and CTest reports each test on its own line.
#
# The list is read again on every build of TARGET, so tests added to its
# table appear without reconfiguring.

function(service_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;DISCOVERY_TIMEOUT"
                        "EXTRA_ARGS;PROPERTIES")
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 10)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_harness_tests.cmake")
  # Lists travel to the script as one string each, their items joined by the
  # unit separator, a character no argument holds.
  string(ASCII 31 separator)
  string(REPLACE ";" "${separator}" extra_args "${arg_EXTRA_ARGS}")
  string(REPLACE ";" "${separator}" properties "${arg_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
            "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            "-DTEST_PREFIX=${arg_TEST_PREFIX}"
            "-DTEST_EXTRA_ARGS=${extra_args}"
            "-DTEST_PROPERTIES=${properties}"
            "-DTEST_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
            "-DCTEST_FILE=${ctest_file}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ServiceHarnessDiscoverTests.cmake"
    VERBATIM)
  # CTest reads the generated file when it runs; until the first build the
  # file does not exist and no test of TARGET is known.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_harness_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
