# The README reads in a newcomer's order: quick start, what it is, the command line, the host
# guide with its references, troubleshooting, the deliberate differences; the performance figures
# live in docs/performance.md behind a short pointer.
#
# cmake -DSOURCE_DIR= -P readme_layout.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${SOURCE_DIR}/README.md" readme)

set(previous -1)
foreach(heading "Quick start" "What it is" "The command line" "Calling the library from C++"
    "Troubleshooting" "Deliberate differences from the classic behaviour" "Performance")
  string(FIND "${readme}" "\n## ${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no section '## ${heading}'")
  endif()
  if(NOT at GREATER previous)
    message(FATAL_ERROR "README.md: '## ${heading}' is not in its place")
  endif()
  set(previous ${at})
endforeach()

# The text of section `heading`, up to the next section.
function(section heading out)
  string(FIND "${readme}" "\n## ${heading}\n" start)
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(SUBSTRING "${rest}" 4 -1 after)
  string(FIND "${after}" "\n## " end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${after}" 0 ${end} after)
  endif()
  set(${out} "${after}" PARENT_SCOPE)
endfunction()

function(expect_in what text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md, ${what}: expected '${part}'")
  endif()
endfunction()

section("Quick start" quick)
expect_in("Quick start" "${quick}" "\n```\nscripts/demo\nscripts/test\n```\n")
section("Calling the library from C++" guide)
expect_in("the host guide" "${guide}" "(docs/api.md)")
expect_in("the host guide" "${guide}" "(docs/object-model.md)")
section("Troubleshooting" trouble)
foreach(topic "429" "PKG_CONFIG_PATH" "-Wl,-rpath" "UserData" "SetMessageBoxHandler"
    "QuarnelXML: <text>")
  expect_in("Troubleshooting" "${trouble}" "${topic}")
endforeach()
section("Performance" performance)
expect_in("Performance" "${performance}" "(docs/performance.md)")
string(LENGTH "${performance}" length)
if(length GREATER 800)
  message(FATAL_ERROR "README.md's Performance section is ${length} characters: the figures "
    "belong in docs/performance.md")
endif()
if(NOT EXISTS "${SOURCE_DIR}/docs/performance.md")
  message(FATAL_ERROR "docs/performance.md is missing")
endif()
message(STATUS "readme_layout: in order")
