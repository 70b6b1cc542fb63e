# Installs the library, the harness and their headers as the CMake package
# "service": find_package(service CONFIG) gives service::service,
# service::harness, service::harness_main (main for registered tests) and
# the function service_discover_tests(), and the components sqlite and
# postgres give service::sqlite and service::postgres, and the component
# gtest_compat gives service::gtest_compat (<gtest/gtest.h> over the harness)
# and service::gtest_compat_main.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(SERVICE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/service")

install(TARGETS service harness harness_core harness_main
  EXPORT serviceTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(DIRECTORY
  "${PROJECT_SOURCE_DIR}/crates/service/include/"
  "${PROJECT_SOURCE_DIR}/crates/harness/include/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT serviceTargets NAMESPACE service:: DESTINATION "${SERVICE_CMAKE_DIR}")

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/serviceConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/serviceConfig.cmake"
  INSTALL_DESTINATION "${SERVICE_CMAKE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/serviceConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/serviceConfig.cmake"
  "${PROJECT_BINARY_DIR}/serviceConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/ServiceHarnessDiscovery.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/ServiceHarnessDiscoverTests.cmake"
  DESTINATION "${SERVICE_CMAKE_DIR}")

# The durable stores, one export each, so that a consumer who asks for
# neither component needs neither database's client library.
foreach(store IN ITEMS sqlite postgres)
  if(TARGET service_${store})
    install(TARGETS service_${store}
      EXPORT service_${store}Targets
      ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
      INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
    install(DIRECTORY "${PROJECT_SOURCE_DIR}/crates/${store}/include/"
      DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
    install(EXPORT service_${store}Targets NAMESPACE service:: DESTINATION "${SERVICE_CMAKE_DIR}")
  endif()
endforeach()

# The GoogleTest-compatible front end, its headers in a folder of their own
# so that they never stand beside another <gtest/gtest.h> in a prefix.
install(TARGETS gtest_compat gtest_compat_main
  EXPORT service_gtest_compatTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/service/gtest_compat")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/crates/gtest_compat/include/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/service/gtest_compat")
install(EXPORT service_gtest_compatTargets NAMESPACE service:: DESTINATION "${SERVICE_CMAKE_DIR}")
