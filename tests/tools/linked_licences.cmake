# Every Debian package whose library the built programs and libraries load is listed in
# docs/licences.md, where its licence has been checked against MIT.
#
# cmake -DLICENCES= -DBINARIES="a;b" -P linked_licences.cmake
cmake_minimum_required(VERSION 3.20)
find_program(LDD ldd REQUIRED)
find_program(DPKG dpkg REQUIRED)
file(READ "${LICENCES}" listed)
set(packages)
foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND ${LDD} "${binary}" RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${binary} failed:\n${out}")
  endif()
  string(REGEX MATCHALL "=> (/[^ \n]+)" paths "${out}")
  foreach(match IN LISTS paths)
    string(REGEX REPLACE "^=> " "" library "${match}")
    file(REAL_PATH "${library}" real)
    # Our own libraries, beside the binaries in the build.
    if(real MATCHES "/lib(qnautomation|qndrawing|qnxml)[.]so")
      continue()
    endif()
    execute_process(COMMAND ${DPKG} -S "${real}" RESULT_VARIABLE found OUTPUT_VARIABLE owner
      ERROR_QUIET)
    if(NOT found EQUAL 0)
      execute_process(COMMAND ${DPKG} -S "${library}" RESULT_VARIABLE found OUTPUT_VARIABLE owner
        ERROR_QUIET)
    endif()
    if(NOT found EQUAL 0)
      message(FATAL_ERROR "${binary} loads ${library}, which no Debian package installed")
    endif()
    string(REGEX REPLACE "[:,].*" "" package "${owner}")
    list(APPEND packages "${package}")
    string(FIND "${listed}" "`${package}`" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${binary} loads ${library} of the package ${package}, which "
        "${LICENCES} does not list: check its licence and add it there")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
list(LENGTH packages count)
message(STATUS "linked_licences: ${count} packages, each listed")
