# Installs the built project into a fresh prefix, then configures, builds and
# runs the consumer project against it, with a single-configuration and a
# multi-configuration generator; then once more with the project's source
# tree added as a subdirectory.
#
# Inputs: BUILD_DIR (the project's build), PROJECT_SOURCE_DIR, SOURCE_DIR
# (this directory), WORK_DIR, GENERATOR, CXX, CXX_FLAGS, BUILD_TYPE.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/../discovery/ctest_json.cmake")

function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: no match for '${regex}' in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

# What discovery registered, as CTest shows it.
function(check_registered build)
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" --show-only=json-v1 ${ARGN})
  set(json "${output}")
  set(plain "consumer.snapshot::unknown_recipient_is_not_found")
  set(timed "${plain}.timed")
  expect_property("${json}" "${plain}" LABELS "consumer;integration")
  expect_property("${json}" "${plain}" WORKING_DIRECTORY "${SOURCE_DIR}")
  expect_property("${json}" "${plain}" TIMEOUT NOTFOUND)
  # The integration kind's critical time, 1000 ms, and a second to report.
  expect_timeout("${json}" "${timed}" 2000)
  expect_property("${json}" "${timed}" LABELS integration)
  expect_property("${json}" "${timed}" RUN_SERIAL ON)
  expect_timeout("${json}" "consumer.repository::a_stale_write_is_refused.timed" 1100)
  expect_property("${json}" "consumer.store::not_written_yet" DISABLED ON)
  expect_property("${json}" "consumer.store::not_written_yet.timed" DISABLED ON)
  expect_property("${json}" "consumer.store::needs_a_store" DISABLED NOTFOUND)
  expect_property("${json}" "table.table::from_a_table" LABELS doc)
  expect_property("${json}" "table.registered_beside_the_table" LABELS unit)
  expect_property("${json}" "authoring.Repository::stores_each_id/hubot" LABELS
                  "repository;rows;unit")
  expect_property("${json}" "authoring.rows::versions_count_up/2,true" LABELS "rows;unit")
  expect_property("${json}" "authoring.typed::versions_fit/long" LABELS unit)
  expect_property("${json}" "authoring.Counted::starts_at_zero/int" LABELS unit)
  expect_property("${json}" "authoring.death::ends_the_process" LABELS "death;unit")
  expect_property("${json}" "gtest.Lengths/Words.AreShort/1" LABELS unit)
  expect_property("${json}" "gtest.Stack/1.StartsEmpty" LABELS unit)
endfunction()

# Builds the consumer in `build` with the extra configure arguments given,
# runs its program and its discovered harness tests.
function(check_consumer build)
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
      "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" ${ARGN})
  run("${CMAKE_COMMAND}" --build "${build}")

  run("${build}/app")
  if(NOT output STREQUAL "octo\n")
    message(FATAL_ERROR "The consumer printed '${output}', not the display name 'octo'")
  endif()
  run("${build}/store_app")
  if(NOT output STREQUAL "octo\n")
    message(FATAL_ERROR "The store consumer printed '${output}', not the display name 'octo'")
  endif()

  check_registered("${build}")
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" --output-on-failure)
  set(what "The consumer's CTest run")
  expect("${output}" "consumer\\.store::needs_a_store \\.+\\*\\*\\*Skipped" "${what}")
  expect("${output}" "consumer\\.store::not_written_yet \\.+\\*\\*\\*Not Run \\(Disabled\\)"
         "${what}")
  expect("${output}" "consumer\\.checks::failures_name_their_row\\.timed \\.+ +Passed" "${what}")
  expect("${output}" "Label Time Summary:\n(.*\n)?integration +=" "${what}")
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N -L integration)
  expect("${output}" "Total Tests: 2\n" "The integration tests by label")
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N -L "^rows$")
  expect("${output}" "Total Tests: 6\n" "The rows by their tag")
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
# -rdynamic is the choice of each program, not forced on every consumer.
file(GLOB package_files "${prefix}/lib/cmake/service/*.cmake")
foreach(file IN LISTS package_files)
  file(READ "${file}" content)
  if(content MATCHES "rdynamic|export-dynamic")
    message(FATAL_ERROR "${file} makes consumers export their symbols")
  endif()
endforeach()

check_consumer("${WORK_DIR}/build" "-DCMAKE_PREFIX_PATH=${prefix}")
message(STATUS "The installed package works for a consumer")

# Each configuration of a multi-configuration build has its own test list.
if(GENERATOR STREQUAL "Ninja")
  set(multi "${WORK_DIR}/multi")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${multi}" -G "Ninja Multi-Config"
      "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_PREFIX_PATH=${prefix}")
  run("${CMAKE_COMMAND}" --build "${multi}" --config Release --target consumer_tests table_tests authoring_tests gtest_style_tests own_main_tests cxx17_gtest_tests cxx14_gtest_tests)
  check_registered("${multi}" -C Release)
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${multi}" -N -C Debug)
  expect("${output}" "consumer_tests_NOT_BUILT" "A configuration that was not built")
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${multi}" -C Release --output-on-failure)
  message(STATUS "A multi-configuration build lists the tests of each configuration")
endif()

# The source tree as a subdirectory gives the same targets and function. Only
# the library's example and the registered tests are built from it: the rest
# is the code the installed package was checked with above, and building all
# of it again from source would double the test's time.
set(embedded "${WORK_DIR}/embedded")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${embedded}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DSERVICE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
run("${CMAKE_COMMAND}" --build "${embedded}" --target app consumer_tests cxx17_gtest_tests cxx14_gtest_tests)
run("${embedded}/app")
if(NOT output STREQUAL "octo\n")
  message(FATAL_ERROR "The embedded consumer printed '${output}', not the display name 'octo'")
endif()
run("${CMAKE_CTEST_COMMAND}" --test-dir "${embedded}" -R "^consumer\\." --output-on-failure)
expect("${output}" "consumer\\.snapshot::unknown_recipient_is_not_found \\.+ +Passed"
       "The embedded consumer's CTest run")
# A C++17 suite builds, as C++17, against the front end from source.
run("${embedded}/cxx17_gtest_tests")
run("${embedded}/cxx14_gtest_tests")
message(STATUS "The source tree works as a subdirectory of a consumer")
