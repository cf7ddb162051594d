# Installs the build tree into a fresh prefix and checks what a user of the installed tree
# sees: the layout (public headers only, each compiling with nothing but the prefix's include
# folder), the example host built from the installed copy with find_package(qnxml) and with
# pkg-config alone, each run with no LD_LIBRARY_PATH, and the installed command, which must
# find its libraries and the server from its own place.
#
# cmake -DBUILD_DIR= -DWORK_DIR= -DLIBDIR= -DBUILD_TYPE= -DGENERATOR= -DCXX_COMPILER=
#       -DCXX_FLAGS= -DLINK_FLAGS= -DPKG_CONFIG= -DVERSION= -P install_consumer.cmake
cmake_minimum_required(VERSION 3.20)

foreach(input BUILD_DIR WORK_DIR LIBDIR GENERATOR CXX_COMPILER PKG_CONFIG VERSION)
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

function(expect_lacks what text part)
  string(FIND "${text}" "${part}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${what}: did not expect '${part}' in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(REAL_PATH "${WORK_DIR}" WORK_DIR)
set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
set(registry "${WORK_DIR}/registry")
set(example "${prefix}/share/doc/qnxml/examples/host")
set(plan "${prefix}/share/doc/qnxml/examples/plan")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
# Every program of the installed tree runs without LD_LIBRARY_PATH and with its own registry.
set(plain_env ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "QNXML_REGISTRY=${registry}"
  "PATH=${prefix}/bin:$ENV{PATH}")

set(config_args)
if(BUILD_TYPE)
  set(config_args --config ${BUILD_TYPE})
endif()
run_checked("cmake --install" ignored
  ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

set(public_headers
    qnxml/qnxml.h qnxml/observers.h
    qnxml/automation/call.h qnxml/automation/conversions.h qnxml/automation/dispatch.h
    qnxml/automation/error.h qnxml/automation/error_info.h qnxml/automation/hresult.h
    qnxml/automation/message_box.h qnxml/automation/number_text.h qnxml/automation/registry.h
    qnxml/automation/safearray.h
    qnxml/automation/server.h qnxml/automation/typeinfo.h qnxml/automation/unicode.h
    qnxml/automation/variant.h
    qnxml/drawing/drawing.h qnxml/drawing/dump.h qnxml/drawing/generator.h
    qnxml/drawing/sample.h)
foreach(file
    bin/qnxml
    ${LIBDIR}/libqnxml.so
    ${LIBDIR}/libqnautomation.so ${LIBDIR}/libqnautomation.so.1
    ${LIBDIR}/libqndrawing.so ${LIBDIR}/libqndrawing.so.1
    ${LIBDIR}/cmake/qnxml/qnxmlConfig.cmake ${LIBDIR}/cmake/qnxml/qnxmlConfigVersion.cmake
    ${LIBDIR}/cmake/qnxml/qnxmlTargets.cmake
    ${LIBDIR}/pkgconfig/qnxml.pc
    share/man/man1/qnxml.1
    share/doc/qnxml/README.md share/doc/qnxml/format.md share/doc/qnxml/LICENSE
    share/doc/qnxml/CHANGELOG.md share/doc/qnxml/api.md share/doc/qnxml/object-model.md
    share/doc/qnxml/licences.md
    share/doc/qnxml/examples/host/CMakeLists.txt share/doc/qnxml/examples/host/host.cpp
    share/doc/qnxml/examples/plan/CMakeLists.txt share/doc/qnxml/examples/plan/plan.cpp)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()
# Nothing but the public headers: not the component's classes, not the library's own.
file(GLOB_RECURSE installed_headers RELATIVE "${prefix}/include" "${prefix}/include/*")
list(SORT installed_headers)
set(expected_headers ${public_headers})
list(SORT expected_headers)
if(NOT installed_headers STREQUAL expected_headers)
  message(FATAL_ERROR "installed headers: ${installed_headers}\nexpected: ${expected_headers}")
endif()
# Each header compiles on its own with the prefix's include folder and the pkg-config flags.
set(pkg_env ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig")
run_checked("pkg-config --cflags" pc_cflags ${pkg_env} ${PKG_CONFIG} --cflags qnxml)
expect_contains("pkg-config --cflags" "${pc_cflags}" "-std=c++20")
separate_arguments(pc_cflags UNIX_COMMAND "${pc_cflags}")
foreach(header ${public_headers})
  run_checked("compiling <${header}> alone" ignored
    ${CXX_COMPILER} ${pc_cflags} -fsyntax-only -x c++ -include "${header}" /dev/null)
endforeach()

# The interface headers send a newcomer to the reference beside them.
foreach(header qnxml/qnxml.h qnxml/observers.h)
  file(READ "${prefix}/include/${header}" header_text)
  expect_contains("<${header}>" "${header_text}" "share/doc/qnxml/api.md")
endforeach()

# The installed README's C++ pieces, one after the other, compile as they are written.
run_checked("the README's C++ pieces" ignored
  ${CMAKE_COMMAND} "-DREADME=${prefix}/share/doc/qnxml/README.md"
    "-DOUT=${WORK_DIR}/readme_pieces.cpp" -P "${CMAKE_CURRENT_LIST_DIR}/readme_snippets.cmake")
run_checked("compiling the README's C++ pieces" ignored
  ${CXX_COMPILER} ${cxx_flags} ${pc_cflags} -fsyntax-only "${WORK_DIR}/readme_pieces.cpp")

file(READ "${libdir}/cmake/qnxml/qnxmlTargets.cmake" targets_text)
expect_lacks("the exported targets" "${targets_text}" "qnxml::server")

# The example's late-bound load creates qnXML by programmatic id: register the installed server.
run_checked("qnxml register" register_out ${plain_env} qnxml register)
expect_contains("qnxml register" "${register_out}" "${libdir}/libqnxml.so")

# The example hosts built with CMake against the installed package only.
function(build_with_cmake what source build)
  run_checked("configuring ${what}" ignored
    ${CMAKE_COMMAND} -S "${source}" -B "${build}" -G "${GENERATOR}"
      "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
      "-DCMAKE_PREFIX_PATH=${prefix}"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  run_checked("building ${what}" ignored ${CMAKE_COMMAND} --build "${build}" ${config_args})
endfunction()
build_with_cmake("the example" "${example}" "${WORK_DIR}/example-build")
build_with_cmake("the plan example" "${plan}" "${WORK_DIR}/plan-build")

# The same example built with the flags pkg-config gives and the documented run-time path.
run_checked("pkg-config --modversion" pc_version ${pkg_env} ${PKG_CONFIG} --modversion qnxml)
string(STRIP "${pc_version}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "qnxml.pc gives version '${pc_version}', not ${VERSION}")
endif()
run_checked("pkg-config --libs" pc_libs ${pkg_env} ${PKG_CONFIG} --libs qnxml)
run_checked("pkg-config --variable=libdir" pc_libdir
  ${pkg_env} ${PKG_CONFIG} --variable=libdir qnxml)
run_checked("pkg-config --variable=server" pc_server
  ${pkg_env} ${PKG_CONFIG} --variable=server qnxml)
separate_arguments(pc_libs UNIX_COMMAND "${pc_libs}")
string(STRIP "${pc_libdir}" pc_libdir)
string(STRIP "${pc_server}" pc_server)
file(REAL_PATH "${pc_server}" pc_server_real)
if(NOT pc_server_real STREQUAL "${libdir}/libqnxml.so")
  message(FATAL_ERROR "qnxml.pc names the server ${pc_server}")
endif()
foreach(program host plan)
  if(program STREQUAL "host")
    set(source "${example}/host.cpp")
  else()
    set(source "${plan}/plan.cpp")
  endif()
  run_checked("building the ${program} example with pkg-config" ignored
    ${CXX_COMPILER} ${cxx_flags} ${pc_cflags} "-DQNXML_SERVER_LIBRARY=\"${pc_server}\""
      "${source}" -o "${WORK_DIR}/${program}-pc" ${link_flags} ${pc_libs}
      "-Wl,-rpath,${pc_libdir}")
endforeach()

foreach(way cmake pkg-config)
  if(way STREQUAL "cmake")
    set(program "${WORK_DIR}/example-build/host")
  else()
    set(program "${WORK_DIR}/host-pc")
  endif()
  file(MAKE_DIRECTORY "${WORK_DIR}/${way}-run")
  run_checked("the example built with ${way}" host_out
    ${plain_env} "${program}" "${WORK_DIR}/${way}-run")
  expect_contains("the example built with ${way}" "${host_out}"
    "loaded by programmatic id QuarnelXML.qnXML: result 0\n")
  expect_contains("the example built with ${way}" "${host_out}"
    "the loaded drawing equals the saved one\n")
  file(READ "${WORK_DIR}/${way}-run/walls.xml" saved)
  expect_contains("the example's file" "${saved}" "<LayerName Value=\"Walls\"/>")
endforeach()

# The floor plan, built both ways: saved, loaded into a fresh drawing, compared, drawn by the
# installed command (the CMake build names it; the pkg-config build finds it on the PATH).
foreach(way cmake pkg-config)
  if(way STREQUAL "cmake")
    set(program "${WORK_DIR}/plan-build/plan")
  else()
    set(program "${WORK_DIR}/plan-pc")
  endif()
  set(run_dir "${WORK_DIR}/plan-${way}-run")
  file(MAKE_DIRECTORY "${run_dir}")
  run_checked("the plan example built with ${way}" plan_out ${plain_env} "${program}" "${run_dir}")
  expect_contains("the plan example built with ${way}" "${plan_out}"
    "loaded into a fresh drawing: result 0\nthe loaded plan equals the saved one\n")
  expect_contains("the plan example built with ${way}" "${plan_out}"
    "drew ${run_dir}/plan.png\n")
  file(READ "${run_dir}/plan.xml" saved)
  foreach(part "<qnBlock>" "<Name Value=\"Door\"/>" "<qnPolyhatch>" "<qnDimension>"
      "<qnViewport>" "<Name Value=\"A3 plan\"/>" "<TextString Value=\"Kitchen\"/>")
    expect_contains("the plan's file" "${saved}" "${part}")
  endforeach()
  file(READ "${run_dir}/plan.png" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "the plan example built with ${way} drew no PNG (${signature})")
  endif()
endforeach()

# The installed command started by bare name from elsewhere: it must load the installed
# libraries and the installed server, not those of the build tree.
run_checked("qnxml unregister" ignored ${plain_env} qnxml unregister)
execute_process(COMMAND ${plain_env} qnxml demo "${WORK_DIR}/demo"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE demo_out ERROR_VARIABLE demo_err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed qnxml demo failed (${status}):\n${demo_out}\n${demo_err}")
endif()
expect_contains("qnxml demo" "${demo_out}" "server: ${libdir}/libqnxml.so\n")
expect_contains("qnxml demo" "${demo_out}" "\ndemo passed\n")

find_program(LDD ldd)
if(LDD)
  foreach(program "${prefix}/bin/qnxml" "${WORK_DIR}/host-pc" "${WORK_DIR}/example-build/host"
      "${WORK_DIR}/plan-pc" "${WORK_DIR}/plan-build/plan")
    run_checked("ldd ${program}" ldd_out ${plain_env} ${LDD} "${program}")
    foreach(library libqnautomation.so.1 libqndrawing.so.1)
      if(NOT ldd_out MATCHES "${library} => ([^ \n]+)")
        message(FATAL_ERROR "ldd ${program}: ${library} not found:\n${ldd_out}")
      endif()
      file(REAL_PATH "${CMAKE_MATCH_1}" found)
      get_filename_component(found_dir "${found}" DIRECTORY)
      if(NOT found_dir STREQUAL libdir)
        message(FATAL_ERROR "${program} finds ${library} at ${found}, not in ${libdir}")
      endif()
    endforeach()
  endforeach()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "install_consumer: passed")
