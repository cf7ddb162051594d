# Installs the build tree into a fresh prefix and checks what a user of the installed tree
# sees: the layout, a host project built with find_package(qnxml) and one built with
# pkg-config (both run the sample drawing through the installed server), and the installed
# command, which must find its libraries and the server from its own place.
#
# cmake -DBUILD_DIR= -DWORK_DIR= -DCONSUMER_DIR= -DBUILD_TYPE= -DGENERATOR= -DCXX_COMPILER=
#       -DCXX_FLAGS= -DLINK_FLAGS= -DPKG_CONFIG= -DVERSION= -P install_consumer.cmake
cmake_minimum_required(VERSION 3.20)

foreach(input BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR CXX_COMPILER PKG_CONFIG VERSION)
  if(NOT ${input})
    message(FATAL_ERROR "install_consumer: ${input} is not set")
  endif()
endforeach()

# Runs a command and stops the test when it fails; its standard output goes to `out_var`.
function(run_checked what out_var)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect_contains what text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: expected '${part}' in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(REAL_PATH "${WORK_DIR}" WORK_DIR)
set(prefix "${WORK_DIR}/prefix")
set(registry "${WORK_DIR}/registry")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")

set(config_args)
if(BUILD_TYPE)
  set(config_args --config ${BUILD_TYPE})
endif()
run_checked("cmake --install" ignored
  ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

foreach(file
    bin/qnxml
    lib/libqnxml.so
    lib/libqnautomation.so lib/libqnautomation.so.1
    lib/libqndrawing.so lib/libqndrawing.so.1
    include/qnxml/qnxml.h
    include/qnxml/automation/variant.h include/qnxml/automation/server.h
    include/qnxml/drawing/drawing.h include/qnxml/drawing/sample.h
    lib/cmake/qnxml/qnxmlConfig.cmake lib/cmake/qnxml/qnxmlConfigVersion.cmake
    lib/cmake/qnxml/qnxmlTargets.cmake
    lib/pkgconfig/qnxml.pc)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()

# A host built with CMake against the installed package only.
run_checked("configuring the consumer" configure_out
  ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer-build" -G "${GENERATOR}"
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
expect_contains("the consumer's package" "${configure_out}"
  "qnxml package: ${prefix}/lib/cmake/qnxml")
run_checked("building the consumer" ignored
  ${CMAKE_COMMAND} --build "${WORK_DIR}/consumer-build" ${config_args})
file(MAKE_DIRECTORY "${WORK_DIR}/cmake-run")
run_checked("the consumer built with CMake" ignored
  "${WORK_DIR}/consumer-build/consumer" "${WORK_DIR}/cmake-run")

# The same host built with the flags pkg-config gives.
set(pkg_env ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/lib/pkgconfig")
run_checked("pkg-config --modversion" pc_version ${pkg_env} ${PKG_CONFIG} --modversion qnxml)
string(STRIP "${pc_version}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "qnxml.pc gives version '${pc_version}', not ${VERSION}")
endif()
run_checked("pkg-config --cflags" pc_cflags ${pkg_env} ${PKG_CONFIG} --cflags qnxml)
run_checked("pkg-config --libs" pc_libs ${pkg_env} ${PKG_CONFIG} --libs qnxml)
run_checked("pkg-config --variable=server" pc_server
  ${pkg_env} ${PKG_CONFIG} --variable=server qnxml)
separate_arguments(pc_cflags UNIX_COMMAND "${pc_cflags}")
separate_arguments(pc_libs UNIX_COMMAND "${pc_libs}")
string(STRIP "${pc_server}" pc_server)
file(REAL_PATH "${pc_server}" pc_server)
if(NOT pc_server STREQUAL "${prefix}/lib/libqnxml.so")
  message(FATAL_ERROR "qnxml.pc names the server ${pc_server}")
endif()
run_checked("building the consumer with pkg-config" ignored
  ${CXX_COMPILER} -std=c++20 ${cxx_flags} ${pc_cflags} "-DQNXML_SERVER_LIBRARY=\"${pc_server}\""
    "${CONSUMER_DIR}/main.cpp" -o "${WORK_DIR}/consumer-pc" ${link_flags} ${pc_libs})
file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config-run")
run_checked("the consumer built with pkg-config" ignored
  ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/lib"
    "${WORK_DIR}/consumer-pc" "${WORK_DIR}/pkg-config-run")

# The installed command started by bare name from elsewhere: it must load the installed
# libraries and the installed server, not those of the build tree.
set(command_env ${CMAKE_COMMAND} -E env "QNXML_REGISTRY=${registry}"
  "PATH=${prefix}/bin:$ENV{PATH}" --unset=LD_LIBRARY_PATH)
execute_process(COMMAND ${command_env} qnxml demo "${WORK_DIR}/demo"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE demo_out ERROR_VARIABLE demo_err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed qnxml demo failed (${status}):\n${demo_out}\n${demo_err}")
endif()
expect_contains("qnxml demo" "${demo_out}" "server: ${prefix}/lib/libqnxml.so\n")
expect_contains("qnxml demo" "${demo_out}" "\ndemo passed\n")

find_program(LDD ldd)
if(LDD)
  run_checked("ldd qnxml" ldd_out ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${LDD} "${prefix}/bin/qnxml")
  foreach(library libqnautomation.so.1 libqndrawing.so.1)
    expect_contains("ldd qnxml" "${ldd_out}" "${library} => ${prefix}/")
  endforeach()
endif()

# Registering the installed command registers the installed server.
run_checked("qnxml register" ignored ${command_env} qnxml register)
file(READ "${registry}" registry_text)
expect_contains("the registry" "${registry_text}" "=${prefix}/lib/libqnxml.so\n")
run_checked("qnxml unregister" ignored ${command_env} qnxml unregister)

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "install_consumer: passed")
