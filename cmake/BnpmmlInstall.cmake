# Installation: the library with the two outside libraries it links, the
# network, inference and learning libraries, their public headers, the tool,
# a CMake package (find_package(bnpmml), targets bnpmml::bnpmml,
# bnpmml::network, bnpmml::inference and bnpmml::learn) and one pkg-config
# file per library (bnpmml, bnpmml-network, bnpmml-inference, bnpmml-learn); the Python package installs itself from
# python/. Included at the end of the top-level list file, once every target
# exists.
option(BNPMML_INSTALL "Generate the install rules" ${BNPMML_TOP_LEVEL})
if(NOT BNPMML_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

set(BNPMML_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/bnpmml
    CACHE STRING "Where the CMake package files go, below the prefix")

# The libraries find each other, and the tool finds them, wherever the
# prefix is moved to.
set_target_properties(bnpmml tarnvarlist bnmodel bnpmml_network
  bnpmml_inference bnpmml_learn PROPERTIES INSTALL_RPATH "$ORIGIN")
if(TARGET bnpmml_cli)
  file(RELATIVE_PATH _bnpmml_bin_to_lib
       /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(bnpmml_cli PROPERTIES
    INSTALL_RPATH "$ORIGIN/${_bnpmml_bin_to_lib}")
  install(TARGETS bnpmml_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS bnpmml tarnvarlist bnmodel bnpmml_network bnpmml_inference
  bnpmml_learn
  EXPORT bnpmmlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Our headers under bnpmml/, included as "bnpmml/load.h" with the folder
# above on the path. The outside libraries' headers, which include each other
# by bare name, go in a folder of their own below it (bnpmml/external), on
# the path only of a host that links them.
file(GLOB _bnpmml_headers CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/parser/include/bnpmml/*.h
     ${PROJECT_SOURCE_DIR}/network/include/bnpmml/*.h
     ${PROJECT_SOURCE_DIR}/inference/include/bnpmml/*.h
     ${PROJECT_SOURCE_DIR}/learn/include/bnpmml/*.h)
install(FILES ${_bnpmml_headers}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bnpmml)
file(GLOB _bnpmml_external_headers CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/external/*.h)
install(FILES
  ${_bnpmml_external_headers}
  ${PROJECT_SOURCE_DIR}/standins/bnmodel/bn_network.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bnpmml/external)

install(EXPORT bnpmmlTargets
  NAMESPACE bnpmml::
  DESTINATION ${BNPMML_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/bnpmmlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/bnpmmlConfig.cmake
  INSTALL_DESTINATION ${BNPMML_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/bnpmmlConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/bnpmmlConfig.cmake
  ${PROJECT_BINARY_DIR}/bnpmmlConfigVersion.cmake
  DESTINATION ${BNPMML_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the file's own place, so that
# `cmake --install --prefix` and DESTDIR both give a working file.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BNPMML_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(BNPMML_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _bnpmml_pc_to_prefix
       /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" _bnpmml_pc_to_prefix "${_bnpmml_pc_to_prefix}")
  set(BNPMML_PC_PREFIX "\${pcfiledir}/${_bnpmml_pc_to_prefix}")
  set(BNPMML_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(BNPMML_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(BNPMML_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/bnpmml.pc.in
               ${PROJECT_BINARY_DIR}/bnpmml.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bnpmml.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# One file for each later library, requiring the one it builds on.
foreach(_bnpmml_layer network:bnpmml inference:bnpmml-network
                      learn:bnpmml-inference)
  string(REPLACE ":" ";" _bnpmml_layer "${_bnpmml_layer}")
  list(GET _bnpmml_layer 0 BNPMML_PC_LAYER)
  list(GET _bnpmml_layer 1 BNPMML_PC_REQUIRES)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/bnpmml-layer.pc.in
                 ${PROJECT_BINARY_DIR}/bnpmml-${BNPMML_PC_LAYER}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/bnpmml-${BNPMML_PC_LAYER}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Installs into a fresh prefix, builds examples/host against it twice (CMake
# package, pkg-config) and runs it on a bundled document.
if(BNPMML_BUILD_TESTING AND TARGET bnpmml_cli)
  set(_bnpmml_host_flags "")
  if(BNPMML_SANITIZE)
    # The installed libraries need the sanitizer runtime in the host too.
    set(_bnpmml_host_flags "-fsanitize=address,undefined")
  endif()
  set(_bnpmml_python_args "")
  if(TARGET bnpmml_python)
    set(_bnpmml_python_args -DPYTHON=${Python_EXECUTABLE}
                            -DPYTHON_DIR=${BNPMML_PYTHON_INSTALL_DIR})
  endif()
  add_test(NAME install_and_find
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/install_test
      -DCONFIG=$<CONFIG>
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DHOST_FLAGS=${_bnpmml_host_flags}
      ${_bnpmml_python_args}
      -P ${PROJECT_SOURCE_DIR}/tests/install_test.cmake)
  set_tests_properties(install_and_find PROPERTIES TIMEOUT 300)
endif()
