# The README's C++ snippets are taken from the example host, which the install test builds and
# runs: each ```cpp block must stand in examples/host/host.cpp as it is.
#
# cmake -DREADME= -DEXAMPLE= -P readme_snippets.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
# CMake lists split at ';': hide them while the blocks are cut out.
string(REPLACE ";" "<semicolon>" readme "${readme}")
string(REPLACE ";" "<semicolon>" example "${example}")
# Fences split the text into a list: the pieces at odd places are the blocks.
string(REPLACE "```" ";" pieces "${readme}")
set(count 0)
set(inside FALSE)
foreach(piece IN LISTS pieces)
  if(inside AND piece MATCHES "^cpp\n")
    string(REGEX REPLACE "^cpp\n" "" code "${piece}")
    string(FIND "${example}" "${code}" at)
    if(at EQUAL -1)
      string(REPLACE "<semicolon>" ";" code "${code}")
      message(FATAL_ERROR "this snippet of the README is not in ${EXAMPLE}:\n${code}")
    endif()
    math(EXPR count "${count} + 1")
  endif()
  if(inside)
    set(inside FALSE)
  else()
    set(inside TRUE)
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${README} holds no C++ snippet")
endif()
message(STATUS "readme_snippets: ${count} snippets found in the example")
