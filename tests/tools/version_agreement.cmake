# The newest version of CHANGELOG.md is the project's version and the one `qnxml --version`
# prints; LICENSE is the MIT licence of the qnXML authors.
#
# cmake -DSOURCE_DIR= -DVERSION= -DQNXML= -P version_agreement.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${SOURCE_DIR}/CHANGELOG.md" changelog)
if(NOT changelog MATCHES "\n## \\[([0-9]+[.][0-9]+[.][0-9]+)\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\n")
  message(FATAL_ERROR "CHANGELOG.md has no heading '## [X.Y.Z] - YYYY-MM-DD'")
endif()
set(newest "${CMAKE_MATCH_1}")
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest version is ${newest}, the project's ${VERSION}")
endif()
execute_process(COMMAND "${QNXML}" --version RESULT_VARIABLE status OUTPUT_VARIABLE printed)
if(NOT status EQUAL 0 OR NOT printed STREQUAL "qnxml ${VERSION}\n")
  message(FATAL_ERROR "qnxml --version printed '${printed}' (status ${status}), not qnxml ${VERSION}")
endif()
file(READ "${SOURCE_DIR}/LICENSE" licence)
foreach(part "MIT License\n" "Copyright (c) 2026 the qnXML authors\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n")
  string(FIND "${licence}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "LICENSE lacks '${part}'")
  endif()
endforeach()
message(STATUS "version_agreement: ${VERSION}")
