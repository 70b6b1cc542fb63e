# Installs the built project into a fresh prefix, then configures, builds and
# runs the consumer project against it.
#
# Then does the same with the project's source tree added as a subdirectory.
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

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")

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

  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N)
  if(NOT output MATCHES "consumer\\.unknown recipient is not found")
    message(FATAL_ERROR "The consumer's harness test was not discovered:\n${output}")
  endif()
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" --output-on-failure)
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
check_consumer("${build}" "-DCMAKE_PREFIX_PATH=${prefix}")
message(STATUS "The installed package works for a consumer")

check_consumer("${WORK_DIR}/embedded" "-DSERVICE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
message(STATUS "The source tree works as a subdirectory of a consumer")
