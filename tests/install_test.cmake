# Installs the built tree into a fresh prefix, builds the hosts of
# examples/host and examples/query_host against the installed CMake package
# and again with the flags pkg-config gives, and runs them, the installed
# tool and the installed Python package on a bundled document.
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

# Configures and builds the example folder `dir` against the installed
# CMake package alone, and sets `var` to its program `name`; `run_output` is
# left as the configure step's.
function(build_with_package dir name var)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${dir} -B ${WORK_DIR}/${dir}
      -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}"
      -DCMAKE_CXX_COMPILER=${CXX}
      "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
      -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  set(configured "${run_output}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${dir} ${config_args})
  set(program ${WORK_DIR}/${dir}/${name})
  if(NOT EXISTS ${program})
    set(program ${WORK_DIR}/${dir}/${CONFIG}/${name})
  endif()
  set(${var} ${program} PARENT_SCOPE)
  set(run_output "${configured}" PARENT_SCOPE)
endfunction()

# Compiles `source` with the flags pkg-config gives for `package` into
# WORK_DIR/`name` and runs it on the remaining arguments.
function(run_pkgconfig_host package source name)
  run(${PKG_CONFIG} --cflags --libs ${package})
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
  run(${CXX} -std=c++17 ${host_flags} ${SOURCE_DIR}/examples/${source}
      -o ${WORK_DIR}/${name} ${flags} -Wl,-rpath,${libdir})
  run(${WORK_DIR}/${name} ${ARGN})
  set(run_output "${run_output}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# The CMake package, and nothing but the installed one.
build_with_package(host bnpmml_host host)
string(FIND "${run_output}" "from ${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the host did not find the package in ${prefix}:\n"
                      "${run_output}")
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
run(${PKG_CONFIG} --variable=libdir bnpmml)
string(STRIP "${run_output}" libdir)
run_pkgconfig_host(bnpmml host/main.cc host_pkgconfig ${document})
expect_asia("host built with pkg-config" "${run_output}")

run_pkgconfig_host(bnpmml-network host/network_host.cc network_host_pkgconfig
                   ${document})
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
build_with_package(query_host bnpmml_query_host query_host)
run(${query_host} ${document} smoke=yes)
expect_query("query host built with find_package" "${run_output}")
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run_pkgconfig_host(bnpmml-inference query_host/main.cc query_host_pkgconfig
                   ${document} smoke=yes)
expect_query("query host built with pkg-config" "${run_output}")

# Our headers are reached only as "bnpmml/...": with every flag pkg-config
# gives, a bare name is not found.
file(WRITE ${WORK_DIR}/bare_name.cc "#include \"load.h\"\n")
run(${PKG_CONFIG} --cflags bnpmml bnpmml-inference)
separate_arguments(flags UNIX_COMMAND "${run_output}")
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${flags}
                        ${WORK_DIR}/bare_name.cc
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "\"load.h\" is found by its bare name with ${flags}")
endif()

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
