# Installation (GNUInstallDirs; under /usr the libraries go to the multiarch folder):
#
#   bin/qnxml                               the command (RUNPATH: its libdir, relative to bin)
#   LIBDIR/libqnxml.so                      the in-process server (loaded at run time, not linked)
#   LIBDIR/libqnautomation.so.1, libqndrawing.so.1
#   include/qnxml/qnxml.h, observers.h      #include <qnxml/qnxml.h>            (-I include)
#   include/qnxml/automation/*.h            #include <qnxml/automation/server.h>
#   include/qnxml/drawing/*.h               #include <qnxml/drawing/drawing.h>
#   LIBDIR/cmake/qnxml/                     qnxml::automation, qnxml::drawing, qnxml::interface,
#                                           qnxml::cli; qnxml_SERVER_LIBRARY
#   LIBDIR/pkgconfig/qnxml.pc               pkg-config --variable=server qnxml
#   share/doc/qnxml/                        README.md, LICENSE, CHANGELOG.md, format.md, api.md,
#                                           object-model.md, licences.md, performance.md,
#                                           examples/host, plan
#   share/man/man1/qnxml.1
include(CMakePackageConfigHelpers)

set(QNXML_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qnxml)
set(QNXML_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)

# The interface of the server (qnxml/qnxml.h, qnxml/observers.h) for hosts that bind early:
# headers only, since a host loads the server at run time instead of linking it.
add_library(qnxml_interface INTERFACE)
target_include_directories(qnxml_interface INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(qnxml_interface INTERFACE qnautomation)

# The installed headers use C++20; consumers must compile with it too.
foreach(target qnautomation qndrawing qnxml_interface)
  target_compile_features(${target} INTERFACE cxx_std_20)
endforeach()

set_target_properties(qnautomation PROPERTIES EXPORT_NAME automation INSTALL_RPATH "$ORIGIN")
set_target_properties(qndrawing PROPERTIES EXPORT_NAME drawing INSTALL_RPATH "$ORIGIN")
set_target_properties(qnxml PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(qnxml_interface PROPERTIES EXPORT_NAME interface)
set_target_properties(qnxml_cli PROPERTIES EXPORT_NAME cli
                                           INSTALL_RPATH "$ORIGIN/${QNXML_LIBDIR_FROM_BINDIR}")

install(TARGETS qnautomation qndrawing qnxml_interface qnxml_cli
  EXPORT qnxmlTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The server is a module that hosts open by path: installed, but exported only as a path.
install(TARGETS qnxml LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Only what a host needs; the component's class machinery and the library's own headers stay
# inside. The headers include one another relative to their own folder.
set(QNXML_PUBLIC_AUTOMATION_HEADERS call conversions dispatch error error_info hresult
    message_box number_text registry safearray server typeinfo unicode variant)
set(QNXML_PUBLIC_DRAWING_HEADERS drawing dump generator sample)
install(FILES ${PROJECT_SOURCE_DIR}/include/qnxml/qnxml.h ${PROJECT_SOURCE_DIR}/include/qnxml/observers.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qnxml)
foreach(part automation drawing)
  string(TOUPPER ${part} upper)
  list(TRANSFORM QNXML_PUBLIC_${upper}_HEADERS
    REPLACE "(.+)" "${PROJECT_SOURCE_DIR}/src/${part}/\\1.h" OUTPUT_VARIABLE files)
  install(FILES ${files} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qnxml/${part})
endforeach()

install(EXPORT qnxmlTargets
  NAMESPACE qnxml::
  FILE qnxmlTargets.cmake
  DESTINATION ${QNXML_INSTALL_CMAKEDIR})
set(QNXML_SERVER_FILE ${CMAKE_INSTALL_LIBDIR}/libqnxml.so)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qnxmlConfig.cmake.in
  ${QNXML_PACKAGE_DIR}/qnxmlConfig.cmake
  INSTALL_DESTINATION ${QNXML_INSTALL_CMAKEDIR}
  PATH_VARS QNXML_SERVER_FILE)
write_basic_package_version_file(${QNXML_PACKAGE_DIR}/qnxmlConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${QNXML_PACKAGE_DIR}/qnxmlConfig.cmake ${QNXML_PACKAGE_DIR}/qnxmlConfigVersion.cmake
  DESTINATION ${QNXML_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so that `cmake --install --prefix` anywhere
# gives a working file.
file(RELATIVE_PATH QNXML_PC_PREFIX_FROM_PCDIR
  "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QNXML_PC_PREFIX_FROM_PCDIR "${QNXML_PC_PREFIX_FROM_PCDIR}")
set(QNXML_PC_LIBS_PRIVATE "")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND QNXML_PC_LIBS_PRIVATE " -l${library}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qnxml.pc.in ${QNXML_PACKAGE_DIR}/qnxml.pc @ONLY)
install(FILES ${QNXML_PACKAGE_DIR}/qnxml.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/format.md
              ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/object-model.md
              ${PROJECT_SOURCE_DIR}/docs/licences.md ${PROJECT_SOURCE_DIR}/docs/performance.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(example host plan)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/${example}/CMakeLists.txt
                ${PROJECT_SOURCE_DIR}/examples/${example}/${example}.cpp
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/${example})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/qnxml.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
