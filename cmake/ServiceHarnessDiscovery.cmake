# service_discover_tests(TARGET
#                        [TEST_PREFIX prefix]
#                        [TEST_SUFFIX suffix]
#                        [EXTRA_ARGS arg...]
#                        [WORKING_DIRECTORY dir]
#                        [PROPERTIES name value...]
#                        [TEST_LIST variable]
#                        [DISCOVERY_TIMEOUT seconds]
#                        [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#                        [SOURCE_ROOT dir]
#                        [ISOLATE]
#                        [REPORT_DIRECTORY dir])
#
# Registers every test of a harness executable as a CTest test of its own,
# named TEST_PREFIX, the test's name and TEST_SUFFIX, which runs
# `TARGET EXTRA_ARGS... --exact -- NAME` in WORKING_DIRECTORY (default: the
# current binary directory). `ctest -R` then selects single tests, and CTest
# reports each on its own line.
#
# The tests are read from the harness's own metadata, its listing
# `--list --format json` (run with -Z unstable-options and
# SERVICE_TEST_UNSTABLE=1 in the listing's environment only), so each test
# also gets:
#   - DISABLED when the harness ignores it, unless EXTRA_ARGS hold --ignored
#     or --include-ignored; a test that ends itself as ignored while it runs
#     (harness::skip) is reported by CTest as skipped;
#   - its kind (unit, integration, doc or other) as an entry of LABELS, so
#     `ctest -L integration` selects by kind;
#   - with --ensure-time among EXTRA_ARGS: TIMEOUT, the kind's critical time
#     plus one second. The harness itself fails a test at its critical time
#     and says so; CTest's timeout backs it up, a second later so that the
#     process has time to start and to report;
#   - DEF_SOURCE_LINE, "FILE:LINE" of the test's definition, which tools read
#     from `ctest --show-only=json-v1` (CMake 3.30 and later show custom
#     properties there). A relative source path is taken from SOURCE_ROOT
#     (default: PROJECT_SOURCE_DIR), as -ffile-prefix-map=ROOT/= leaves it.
# PROPERTIES are set after these, so they win; LABELS given there keep the
# kind's entry as well.
#
# DISCOVERY_MODE POST_BUILD (the default, or the value of
# SERVICE_DISCOVER_TESTS_DISCOVERY_MODE) lists the tests after each build of
# TARGET, so tests added appear without reconfiguring. PRE_TEST lists them
# when CTest starts and the executable is newer than the last listing: for
# builds whose programs cannot run where they are built. DISCOVERY_TIMEOUT
# (default 10 seconds) bounds the listing; a listing that takes longer, or
# fails, fails the build (POST_BUILD) or the CTest run (PRE_TEST).
#
# The listing and every test run through TARGET's TEST_LAUNCHER property
# and then its CROSSCOMPILING_EMULATOR property, when set:
# `LAUNCHER... EMULATOR... TARGET ...`.
#
# With a multi-configuration generator each configuration has its own list,
# and `ctest -C CONFIG` runs the tests of that configuration's build.
#
# ISOLATE runs each test in a child process of its own (the environment
# setting SERVICE_TEST_ISOLATE=1), so a crash shows as that test's failure
# with its signal. REPORT_DIRECTORY keeps one JUnit document per test in
# that directory (XML_OUTPUT_FILE=DIR/NAME.xml, NAME the CTest name with
# what a file name cannot hold replaced by "_"), for CI viewers that read a
# directory of them; `ctest --output-junit FILE` works as well, with or
# without it. Both are set through ENVIRONMENT_MODIFICATION, beside any
# ENVIRONMENT among PROPERTIES.
#
# TEST_LIST names the variable that holds the registered names, for a
# script in TEST_INCLUDE_FILES (default: TARGET_TESTS). Any number of calls
# may name one target, for example with different EXTRA_ARGS and TEST_SUFFIX.

# `text` as a CMake bracket argument, whatever it holds.
function(_service_harness_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

function(service_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ISOLATE"
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;DISCOVERY_MODE;SOURCE_ROOT;REPORT_DIRECTORY"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "service_discover_tests: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ServiceHarnessDiscoverTests.cmake")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST "${target}_TESTS")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 10)
  endif()
  if(NOT arg_SOURCE_ROOT)
    set(arg_SOURCE_ROOT "${PROJECT_SOURCE_DIR}")
  endif()
  if(NOT arg_DISCOVERY_MODE)
    set(arg_DISCOVERY_MODE "${SERVICE_DISCOVER_TESTS_DISCOVERY_MODE}")
  endif()
  if(NOT arg_DISCOVERY_MODE)
    set(arg_DISCOVERY_MODE POST_BUILD)
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR
      "service_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST (was ${arg_DISCOVERY_MODE})")
  endif()

  # Each call on a target writes files of its own.
  get_property(count TARGET ${target} PROPERTY SERVICE_HARNESS_DISCOVERY_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY SERVICE_HARNESS_DISCOVERY_COUNT ${count})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_harness_${count}")

  get_property(launcher TARGET ${target} PROPERTY TEST_LAUNCHER)
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(tests_file "${base}_tests-$<CONFIG>.cmake")
  else()
    set(tests_file "${base}_tests.cmake")
  endif()

  # What the discovery script reads, as set() commands of a CMake script.
  set(inputs "")
  foreach(pair
      "TEST_EXECUTABLE;$<TARGET_FILE:${target}>"
      "TEST_WORKING_DIR;${arg_WORKING_DIRECTORY}"
      "TEST_PREFIX;${arg_TEST_PREFIX}"
      "TEST_SUFFIX;${arg_TEST_SUFFIX}"
      "TEST_LIST;${arg_TEST_LIST}"
      "TEST_SOURCE_ROOT;${arg_SOURCE_ROOT}"
      "TEST_DISCOVERY_TIMEOUT;${arg_DISCOVERY_TIMEOUT}"
      "TEST_ISOLATE;${arg_ISOLATE}"
      "TEST_REPORT_DIRECTORY;${arg_REPORT_DIRECTORY}"
      "TEST_CMAKE_COMMAND;${CMAKE_COMMAND}"
      "CTEST_FILE;${tests_file}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    _service_harness_bracket(quoted "${value}")
    string(APPEND inputs "set(${name} ${quoted})\n")
  endforeach()
  foreach(name IN ITEMS launcher emulator arg_EXTRA_ARGS arg_PROPERTIES)
    set(items "")
    foreach(item IN LISTS ${name})
      _service_harness_bracket(quoted "${item}")
      string(APPEND items " ${quoted}")
    endforeach()
    string(TOUPPER "${name}" upper)
    string(REPLACE "ARG_" "" upper "${upper}")
    string(APPEND inputs "set(TEST_${upper}${items})\n")
  endforeach()

  set(include_file "${base}_include.cmake")
  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    # The inputs go to the script in a file of their own: a command line
    # cannot carry every list and character they may hold.
    set(inputs_file "${base}_inputs")
    if(multi_config)
      string(APPEND inputs_file "-$<CONFIG>")
    endif()
    file(GENERATE OUTPUT "${inputs_file}.cmake" CONTENT "${inputs}")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}" "-DTEST_INPUTS=${inputs_file}.cmake"
              -P "${script}"
      VERBATIM)
    if(multi_config)
      set(tests_file "${base}_tests-\${CTEST_CONFIGURATION_TYPE}.cmake")
    endif()
    # CTest reads the generated list when it runs; until the first build the
    # list does not exist and no test of TARGET is known.
    file(WRITE "${include_file}"
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  else()
    # Listed by CTest itself, again whenever the executable or this file is
    # newer than the last list.
    string(CONCAT content
      "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
      "  if(NOT EXISTS \"${tests_file}\" OR\n"
      "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
      "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
      "${inputs}"
      "    include(\"${script}\")\n"
      "  endif()\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    if(multi_config)
      foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
        file(GENERATE OUTPUT "${base}_include-${config}.cmake" CONTENT "${content}"
             CONDITION $<CONFIG:${config}>)
      endforeach()
      file(WRITE "${include_file}"
        "include(\"${base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake\" OPTIONAL RESULT_VARIABLE found)\n"
        "if(NOT found)\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    else()
      file(GENERATE OUTPUT "${base}_include-generated.cmake" CONTENT "${content}")
      file(WRITE "${include_file}" "include(\"${base}_include-generated.cmake\")\n")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
