# Lists the tests of a harness executable from its own metadata and writes
# CTEST_FILE, which registers one CTest test each (see
# ServiceHarnessDiscovery.cmake). Run by `cmake -P` after a build with
# TEST_INPUTS naming a script that sets the inputs, or included by CTest with
# the inputs set.
#
# Inputs: TEST_EXECUTABLE, TEST_LAUNCHER and TEST_EMULATOR (lists, maybe
# empty), TEST_WORKING_DIR, TEST_PREFIX, TEST_SUFFIX, TEST_EXTRA_ARGS and
# TEST_PROPERTIES (lists), TEST_LIST, TEST_SOURCE_ROOT,
# TEST_DISCOVERY_TIMEOUT, TEST_CMAKE_COMMAND, CTEST_FILE, and optionally
# TEST_ISOLATE (true or false) and TEST_REPORT_DIRECTORY.

# The policies of the CMake this was written for, in script mode as when
# CTest includes it (include() scopes them to this file).
cmake_policy(VERSION 3.25)

if(TEST_INPUTS)
  include("${TEST_INPUTS}")
endif()

# A value as a CMake bracket argument, whatever it holds.
function(_service_harness_quote out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# The items of the list variable `name` as bracket arguments, each after a
# blank.
function(_service_harness_quote_list out name)
  set(text "")
  foreach(item IN LISTS ${name})
    _service_harness_quote(quoted "${item}")
    string(APPEND text " ${quoted}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_service_harness_discover)
  set(command ${TEST_LAUNCHER} ${TEST_EMULATOR} "${TEST_EXECUTABLE}")
  set(ensure_time OFF)
  set(runs_ignored OFF)
  foreach(arg IN LISTS TEST_EXTRA_ARGS)
    if(arg STREQUAL "--ensure-time")
      set(ensure_time ON)
    elseif(arg STREQUAL "--ignored" OR arg STREQUAL "--include-ignored")
      set(runs_ignored ON)
    endif()
  endforeach()
  set(listing_args -Z unstable-options --list --format json)
  if(ensure_time)
    # The listing then names each test's critical time.
    list(APPEND listing_args --ensure-time)
  endif()

  if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(FATAL_ERROR "The test executable ${TEST_EXECUTABLE} does not exist")
  endif()
  # The json listing is an unstable option: permitted for the listing alone,
  # through its own environment, never through CTest's.
  execute_process(
    COMMAND "${TEST_CMAKE_COMMAND}" -E env SERVICE_TEST_UNSTABLE=1 ${command} ${listing_args}
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(JOIN " " shown ${command} ${listing_args})
    message(FATAL_ERROR "Listing the tests failed (${status}): ${shown}\n${listing}${errors}")
  endif()

  # One json object per line. Semicolons would split a CMake list, so they
  # travel as the record separator (ASCII 30) until each line is parsed.
  string(ASCII 30 semicolon)
  string(REPLACE ";" "${semicolon}" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  _service_harness_quote(executable "${TEST_EXECUTABLE}")
  _service_harness_quote_list(runner TEST_LAUNCHER)
  _service_harness_quote_list(emulator TEST_EMULATOR)
  _service_harness_quote_list(extra_args TEST_EXTRA_ARGS)
  # The caller's properties, with any LABELS they give extended by each
  # test's kind and tags (`@KIND@` below), since a later LABELS replaces an
  # earlier.
  set(properties "")
  set(labels_given OFF)
  list(LENGTH TEST_PROPERTIES count)
  set(index 0)
  while(index LESS count)
    list(GET TEST_PROPERTIES ${index} key)
    math(EXPR index "${index} + 1")
    set(value "")
    if(index LESS count)
      list(GET TEST_PROPERTIES ${index} value)
      math(EXPR index "${index} + 1")
    endif()
    _service_harness_quote(quoted_key "${key}")
    _service_harness_quote(quoted_value "${value}")
    if(key STREQUAL "LABELS")
      set(labels_given ON)
      _service_harness_quote(quoted_value "${value};@KIND@")
    endif()
    string(APPEND properties " ${quoted_key} ${quoted_value}")
  endwhile()
  _service_harness_quote(working_dir "${TEST_WORKING_DIR}")
  # What a run of one test prints when it ended itself as ignored: the
  # summary of the pretty and terse formats, or of the json one. No
  # semicolon: the property is a list of expressions.
  _service_harness_quote(skipped
    "test result: ok\\. 0 passed. 0 failed. 1 ignored.|\"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 1,")

  set(script "# Generated from the test list of ${TEST_EXECUTABLE}.\n")
  set(names "")
  set(report_files "")
  if(NOT "${TEST_REPORT_DIRECTORY}" STREQUAL "")
    # Made when CTest reads the tests, so a cleaned build tree still works.
    _service_harness_quote(report_directory "${TEST_REPORT_DIRECTORY}")
    string(APPEND script "file(MAKE_DIRECTORY ${report_directory})\n")
  endif()
  foreach(line IN LISTS lines)
    # Anything else is not the listing's: what a program's own main printed.
    if(NOT line MATCHES "^{ \"type\": \"test\", \"event\": \"discovered\"")
      continue()
    endif()
    string(REPLACE "${semicolon}" ";" line "${line}")
    string(JSON name GET "${line}" name)
    string(JSON ignored GET "${line}" ignore)
    string(JSON kind ERROR_VARIABLE no_kind GET "${line}" kind)
    # Tags, where the test has them, become labels beside its kind.
    set(tags "")
    string(JSON tag_count ERROR_VARIABLE no_tags LENGTH "${line}" tags)
    if(NOT no_tags AND tag_count GREATER 0)
      math(EXPR last_tag "${tag_count} - 1")
      foreach(i RANGE ${last_tag})
        string(JSON tag GET "${line}" tags ${i})
        list(APPEND tags "${tag}")
      endforeach()
    endif()
    string(JSON file GET "${line}" source_path)
    string(JSON start_line GET "${line}" start_line)

    _service_harness_quote(test "${TEST_PREFIX}${name}${TEST_SUFFIX}")
    _service_harness_quote(filter "${name}")
    string(APPEND script
      "add_test(${test}${runner}${emulator} ${executable}${extra_args} --exact -- ${filter})\n"
      "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${working_dir}"
      " SKIP_REGULAR_EXPRESSION ${skipped}")
    if(ignored AND NOT runs_ignored)
      string(APPEND script " DISABLED TRUE")
    endif()
    if(ensure_time)
      string(JSON critical_ms GET "${line}" critical_ms)
      math(EXPR whole "${critical_ms} / 1000 + 1")
      math(EXPR fraction "${critical_ms} % 1000")
      string(LENGTH "00${fraction}" digits)
      math(EXPR skip "${digits} - 3")
      string(SUBSTRING "00${fraction}" ${skip} 3 fraction)
      string(APPEND script " TIMEOUT ${whole}.${fraction}")
    endif()
    if(NOT file STREQUAL "" AND start_line GREATER 0)
      if(NOT IS_ABSOLUTE "${file}")
        set(file "${TEST_SOURCE_ROOT}/${file}")
      endif()
      _service_harness_quote(position "${file}:${start_line}")
      string(APPEND script " DEF_SOURCE_LINE ${position}")
    endif()
    # Through ENVIRONMENT_MODIFICATION, so that an ENVIRONMENT among the
    # caller's properties neither replaces these nor is replaced by them.
    set(modification "")
    if(TEST_ISOLATE)
      list(APPEND modification "SERVICE_TEST_ISOLATE=set:1")
    endif()
    if(NOT "${TEST_REPORT_DIRECTORY}" STREQUAL "")
      # One file per test, named after it with what a file name cannot
      # hold replaced, and numbered where two names come out alike.
      string(MAKE_C_IDENTIFIER "${TEST_PREFIX}${name}${TEST_SUFFIX}" file_name)
      set(unique "${file_name}")
      set(n 1)
      while(unique IN_LIST report_files)
        math(EXPR n "${n} + 1")
        set(unique "${file_name}_${n}")
      endwhile()
      list(APPEND report_files "${unique}")
      list(APPEND modification "XML_OUTPUT_FILE=set:${TEST_REPORT_DIRECTORY}/${unique}.xml")
    endif()
    if(modification)
      _service_harness_quote(quoted "${modification}")
      string(APPEND script " ENVIRONMENT_MODIFICATION ${quoted}")
    endif()
    if(no_kind)
      set(kind "")
    endif()
    set(labels "${kind}")
    list(APPEND labels ${tags})
    if(NOT labels_given AND NOT tags STREQUAL "")
      _service_harness_quote(quoted_labels "${labels}")
      string(APPEND script " LABELS ${quoted_labels}")
    elseif(NOT labels_given AND NOT kind STREQUAL "")
      string(APPEND script " LABELS ${kind}")
    endif()
    string(APPEND script ")\n")
    if(NOT properties STREQUAL "")
      if(labels STREQUAL "")
        string(REPLACE ";@KIND@" "" own "${properties}")
      else()
        string(REPLACE "@KIND@" "${labels}" own "${properties}")
      endif()
      string(APPEND script "set_tests_properties(${test} PROPERTIES${own})\n")
    endif()
    string(REPLACE ";" "\\;" listed "${TEST_PREFIX}${name}${TEST_SUFFIX}")
    list(APPEND names "${listed}")
  endforeach()
  _service_harness_quote(all "${names}")
  string(APPEND script "set(${TEST_LIST} ${all})\n")
  file(WRITE "${CTEST_FILE}" "${script}")
endfunction()

_service_harness_discover()
