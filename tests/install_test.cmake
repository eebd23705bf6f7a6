# Installs the built tree into a fresh prefix, builds examples/host against
# the installed CMake package and again with the flags pkg-config gives, and
# runs both, and the installed tool, on a bundled document.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCONFIG=...
#         -DGENERATOR=... -DCXX=... [-DHOST_FLAGS=...]
#         [-DPYTHON=... -DPYTHON_DIR=...] -P install_test.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_test.cmake needs -D${var}=...")
  endif()
endforeach()
# Only a configuration that was built may be named to --install.
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()

set(prefix ${WORK_DIR}/prefix)
set(document ${SOURCE_DIR}/examples/data/asia.pmml)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs a command; stops the test with its output when it fails. The output
# is left in `run_output`.
function(run)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Each of the lines must be in the text.
function(expect_lines what text)
  foreach(line ${ARGN})
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: no \"${line}\" in:\n${text}")
    endif()
  endforeach()
endfunction()

# The hosts' reports must be asia's: the restored object, and the network
# value read as PMML and sound.
function(expect_asia what text)
  expect_lines("${what}" "${text}" "8 variables, 8 arcs"
               "either (2 categories) <- lung, tub: 4 rows")
endfunction()
function(expect_asia_value what text)
  expect_lines("${what}" "${text}" "pmml: 8 variables, 8 arcs"
               "either (2 states) <- lung, tub: 4 rows" "sound")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# The CMake package, and nothing but the installed one.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/host -B ${WORK_DIR}/host
    -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}"
    -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
string(FIND "${run_output}" "from ${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the host did not find the package in ${prefix}:\n"
                      "${run_output}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host ${config_args})
set(host ${WORK_DIR}/host/bnpmml_host)
if(NOT EXISTS ${host})
  set(host ${WORK_DIR}/host/${CONFIG}/bnpmml_host)
endif()
run(${host} ${document})
expect_asia("host built with find_package" "${run_output}")
get_filename_component(host_dir ${host} DIRECTORY)
run(${host_dir}/bnpmml_network_host ${document})
expect_asia_value("network host built with find_package" "${run_output}")

# The installed tool finds its libraries from where it lies.
run(${prefix}/bin/bnpmml check ${document})
string(FIND "${run_output}" ": ok" at)
if(at EQUAL -1)
  message(FATAL_ERROR "installed tool: ${run_output}")
endif()

# pkg-config, with nothing but the installed file on its path.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/bnpmml.pc)
list(LENGTH pc_files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one bnpmml.pc below ${prefix}: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs bnpmml)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${PKG_CONFIG} --variable=libdir bnpmml)
string(STRIP "${run_output}" libdir)
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
run(${CXX} -std=c++17 ${host_flags} ${SOURCE_DIR}/examples/host/main.cc
    -o ${WORK_DIR}/host_pkgconfig ${flags} -Wl,-rpath,${libdir})
run(${WORK_DIR}/host_pkgconfig ${document})
expect_asia("host built with pkg-config" "${run_output}")

run(${PKG_CONFIG} --cflags --libs bnpmml-network)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${host_flags} ${SOURCE_DIR}/examples/host/network_host.cc
    -o ${WORK_DIR}/network_host_pkgconfig ${flags} -Wl,-rpath,${libdir})
run(${WORK_DIR}/network_host_pkgconfig ${document})
expect_asia_value("network host built with pkg-config" "${run_output}")

# The inference library, through the CMake package and through pkg-config:
# asia's xray given smoke=yes.
function(expect_query what text)
  string(FIND "${text}" "lung: yes=0.1 no=0.9" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: no posterior of lung in:\n${text}")
  endif()
endfunction()
set(ENV{PKG_CONFIG_PATH} "")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/query_host
    -B ${WORK_DIR}/query_host -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}"
    -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/query_host ${config_args})
set(query_host ${WORK_DIR}/query_host/bnpmml_query_host)
if(NOT EXISTS ${query_host})
  set(query_host ${WORK_DIR}/query_host/${CONFIG}/bnpmml_query_host)
endif()
run(${query_host} ${document} smoke=yes)
expect_query("query host built with find_package" "${run_output}")
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs bnpmml-inference)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${host_flags} ${SOURCE_DIR}/examples/query_host/main.cc
    -o ${WORK_DIR}/query_host_pkgconfig ${flags} -Wl,-rpath,${libdir})
run(${WORK_DIR}/query_host_pkgconfig ${document} smoke=yes)
expect_query("query host built with pkg-config" "${run_output}")

# The installed tool answers queries too.
run(${prefix}/bin/bnpmml query ${document} -e smoke=yes --json lung)
string(FIND "${run_output}" "\"yes\": 0.1" at)
if(at EQUAL -1)
  message(FATAL_ERROR "installed tool's query: ${run_output}")
endif()

# The installed Python package, found through PYTHONPATH alone.
if(PYTHON)
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR}
      ${PYTHON} -c "import sys, bnpmml; n = bnpmml.load(sys.argv[1]); print(len(n.variables), 'variables from', bnpmml.__file__)"
      ${document})
  expect_lines("installed Python package" "${run_output}"
               "8 variables from ${prefix}/${PYTHON_DIR}/bnpmml/")
endif()
