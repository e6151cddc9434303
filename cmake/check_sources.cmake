cmake_minimum_required(VERSION 3.25)
# Checks that every source file is built: with explicit source lists a file
# that no list names would silently stay out of the program, or a test out
# of the tests. A file under tests/, bench/, fuzz/ or tools/NAME/ must be
# named, relative to that folder, in its CMakeLists.txt (tests/ also in its
# .cmake files); any other one, relative to the top, in the top-level
# CMakeLists.txt or a file of cmake/ or host/web/web.cmake.
# Run as: cmake -DSOURCE_DIR=... -P check_sources.cmake

function(read_lists out)
  set(text "")
  foreach(list ${ARGN})
    if(EXISTS ${list})
      file(READ ${list} content)
      string(APPEND text "${content}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB cmake_files ${SOURCE_DIR}/cmake/*.cmake)
read_lists(top_lists ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/host/web/web.cmake ${cmake_files})
file(GLOB_RECURSE test_cmake ${SOURCE_DIR}/tests/*.cmake)
read_lists(test_lists ${SOURCE_DIR}/tests/CMakeLists.txt ${test_cmake})

set(sources "")
foreach(folder platform sound music record tables video effects objects text show host tests bench fuzz tools)
  file(GLOB_RECURSE folder_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND sources ${folder_sources})
endforeach()
set(missing "")
foreach(source ${sources})
  if(source MATCHES "^(tests|bench|fuzz)/(.*)$")
    set(name ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "tests")
      set(lists "${test_lists}")
    else()
      read_lists(lists ${SOURCE_DIR}/${CMAKE_MATCH_1}/CMakeLists.txt)
    endif()
  elseif(source MATCHES "^tools/([^/]+)/(.*)$")
    set(name ${CMAKE_MATCH_2})
    read_lists(lists ${SOURCE_DIR}/tools/${CMAKE_MATCH_1}/CMakeLists.txt)
  else()
    set(name ${source})
    set(lists "${top_lists}")
  endif()
  string(REGEX REPLACE "([][+.*^$()|?\\\\])" "\\\\\\1" pattern "${name}")
  string(REGEX REPLACE "([][+.*^$()|?\\\\])" "\\\\\\1" full "${source}")
  if(NOT lists MATCHES "(^|[ \t\n(/])${pattern}([ \t\n)]|$)" AND
     NOT top_lists MATCHES "[ \t\n(/]${full}([ \t\n)]|$)")
    string(APPEND missing "  ${source}\n")
  endif()
endforeach()

if(missing)
  message(FATAL_ERROR "Sources that no source list names:\n${missing}")
endif()
message(STATUS "Every source file is listed")
