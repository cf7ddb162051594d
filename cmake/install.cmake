# Installation: the server library, the runtime and the reference component, the command, the
# headers a host needs, a CMake package (find_package(qnxml)) and a pkg-config file (qnxml.pc).
#
#   bin/qnxml                               the command
#   lib/libqnxml.so                         the in-process server (loaded at run time, not linked)
#   lib/libqnautomation.so.1, libqndrawing.so.1
#   include/qnxml/qnxml.h                   #include "qnxml/qnxml.h"        (-I include)
#   include/qnxml/automation/*.h            #include "automation/variant.h" (-I include/qnxml)
#   include/qnxml/drawing/*.h               #include "drawing/drawing.h"
#   lib/cmake/qnxml/                        qnxml::automation, qnxml::drawing, qnxml::interface,
#                                           qnxml::server, qnxml::cli
#   lib/pkgconfig/qnxml.pc
include(CMakePackageConfigHelpers)

# The command finds its runtime and the server library at bin/../lib (its RPATH and
# HostSession::ServerBeside), so the libraries go to lib whatever the platform's multiarch
# default is.
set(QNXML_INSTALL_LIBDIR lib)
if(NOT CMAKE_INSTALL_LIBDIR STREQUAL QNXML_INSTALL_LIBDIR)
  message(STATUS "qnxml installs its libraries to ${QNXML_INSTALL_LIBDIR}, not ${CMAKE_INSTALL_LIBDIR}")
endif()
set(QNXML_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/qnxml)
set(QNXML_INSTALL_CMAKEDIR ${QNXML_INSTALL_LIBDIR}/cmake/qnxml)
set(QNXML_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)

# The interface of the server (qnxml/qnxml.h) for hosts that bind early: headers only, since a
# host loads the server at run time instead of linking it.
add_library(qnxml_interface INTERFACE)
target_include_directories(qnxml_interface INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(qnxml_interface INTERFACE qnautomation)

# The installed headers use C++20; consumers must compile with it too.
foreach(target qnautomation qndrawing qnxml_interface)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)
endforeach()

set_target_properties(qnautomation PROPERTIES EXPORT_NAME automation INSTALL_RPATH "$ORIGIN")
set_target_properties(qndrawing PROPERTIES EXPORT_NAME drawing INSTALL_RPATH "$ORIGIN")
set_target_properties(qnxml PROPERTIES EXPORT_NAME server INSTALL_RPATH "$ORIGIN")
set_target_properties(qnxml_interface PROPERTIES EXPORT_NAME interface)
set_target_properties(qnxml_cli PROPERTIES EXPORT_NAME cli
                                           INSTALL_RPATH "$ORIGIN/../${QNXML_INSTALL_LIBDIR}")

install(TARGETS qnautomation qndrawing qnxml qnxml_interface qnxml_cli
  EXPORT qnxmlTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${QNXML_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${QNXML_INSTALL_LIBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/include/qnxml/qnxml.h ${PROJECT_SOURCE_DIR}/include/qnxml/observers.h
  DESTINATION ${QNXML_INSTALL_HEADERDIR})
foreach(part automation drawing)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${part}/
    DESTINATION ${QNXML_INSTALL_HEADERDIR}/${part}
    FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT qnxmlTargets
  NAMESPACE qnxml::
  FILE qnxmlTargets.cmake
  DESTINATION ${QNXML_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qnxmlConfig.cmake.in
  ${QNXML_PACKAGE_DIR}/qnxmlConfig.cmake
  INSTALL_DESTINATION ${QNXML_INSTALL_CMAKEDIR})
write_basic_package_version_file(${QNXML_PACKAGE_DIR}/qnxmlConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${QNXML_PACKAGE_DIR}/qnxmlConfig.cmake ${QNXML_PACKAGE_DIR}/qnxmlConfigVersion.cmake
  DESTINATION ${QNXML_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so that `cmake --install --prefix` anywhere
# gives a working file.
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QNXML_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QNXML_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(QNXML_PC_LIBS_PRIVATE "")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND QNXML_PC_LIBS_PRIVATE " -l${library}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qnxml.pc.in ${QNXML_PACKAGE_DIR}/qnxml.pc @ONLY)
install(FILES ${QNXML_PACKAGE_DIR}/qnxml.pc DESTINATION ${QNXML_INSTALL_LIBDIR}/pkgconfig)
