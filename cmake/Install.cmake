# What `cmake --install build --prefix P` puts under P: the library with its
# SONAME links (lib/) and the helper programs it starts (lib/qumo-algorithms/),
# its public headers (include/qumo-algorithms/), the programs (bin/, finding
# the library through $ORIGIN), the Java jar when one is built (share/java/),
# and the CMake package that lets another project say
# find_package(qumo-algorithms). The programs and the helpers keep the
# folders of their BLAS and LAPACK in their RUNPATH (qumo-program-blas in
# cmake/Dependencies.cmake; the install leaves them in place); the library
# and what another project links against the package name no BLAS: Armadillo
# takes the one the process loads. Included last, once every target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The programs are the executables of apps/ (their sanitized twins stay in the
# build tree).
get_property(QUMO_APPS_TARGETS DIRECTORY "${PROJECT_SOURCE_DIR}/apps" PROPERTY BUILDSYSTEM_TARGETS)
set(QUMO_PROGRAMS)
foreach(target IN LISTS QUMO_APPS_TARGETS)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND NOT target MATCHES "-sanitized$")
    list(APPEND QUMO_PROGRAMS ${target})
  endif()
endforeach()
# `qumo-programs` builds everything the install puts in place, and nothing
# else: the README's example builds it, and an install follows.
add_custom_target(qumo-programs)
add_dependencies(qumo-programs ${QUMO_PROGRAMS} qumo-recover-run read-input-structure qumo-algorithms)

set_target_properties(${QUMO_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${QUMO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The recovery after a KILL during a run's keeping (apps/recover_run/), beside
# the programs; it loads no library of the project's.
install(TARGETS qumo-recover-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The library's helper programs, in the folder beside it where it looks for
# them (foundation/helper_programs.h); they do not load the library.
install(TARGETS read-input-structure RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/qumo-algorithms)

install(TARGETS qumo-algorithms qumo-algorithms-headers EXPORT qumo-algorithms-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qumo-algorithms)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/library/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qumo-algorithms
  FILES_MATCHING PATTERN "*.h"
  PATTERN "resources" EXCLUDE)

set(QUMO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qumo-algorithms)
install(EXPORT qumo-algorithms-targets NAMESPACE qumo-algorithms:: DESTINATION ${QUMO_PACKAGE_DIR})
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/qumo-algorithms-config.cmake.in"
  "${PROJECT_BINARY_DIR}/qumo-algorithms-config.cmake" INSTALL_DESTINATION ${QUMO_PACKAGE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/qumo-algorithms-config-version.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/qumo-algorithms-config.cmake"
  "${PROJECT_BINARY_DIR}/qumo-algorithms-config-version.cmake" DESTINATION ${QUMO_PACKAGE_DIR})

# The jar of the Java binding, when the build makes one (the tests' own jar
# is not installed: an install after building only the programs needs none).
if(TARGET qumo-algorithms-jar)
  get_target_property(jar qumo-algorithms-jar JAR_FILE)
  install(FILES "${jar}" DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
  add_dependencies(qumo-programs qumo-algorithms-jar)
endif()
