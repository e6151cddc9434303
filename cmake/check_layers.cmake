# Checks the layering of the source folders: a file includes only headers of
# its own folder or of the layers below it, and only host/ includes SDL.
cmake_minimum_required(VERSION 3.25)
# Run as: cmake -DSOURCE_DIR=... -P check_layers.cmake
#
# The layers, lowest first. Folders on one line are one layer and may not
# include each other; a folder that is not named here may not be included by
# any folder that is.
set(layers
  "platform"
  "sound"
  "music record"
  "tables video"
  "effects objects text"
  "show"
  "host"
  "host/sdl host/web")

set(folders)
set(rank 0)
foreach(layer ${layers})
  string(REPLACE " " ";" layer_folders "${layer}")
  foreach(folder ${layer_folders})
    set(rank_of_${folder} ${rank})
    list(APPEND folders ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(failures "")
foreach(folder ${folders})
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  set(own_rank ${rank_of_${folder}})
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include [\"<]")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
    foreach(line ${includes})
      if(line MATCHES "^#include [<\"]SDL" AND NOT folder MATCHES "^host/")
        string(APPEND failures "${shown}: ${line} (only host/ uses SDL)\n")
      endif()
      if(NOT line MATCHES "^#include \"(.+)/[^/]+\"")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED rank_of_${target})
        if(EXISTS ${SOURCE_DIR}/${target})
          string(APPEND failures "${shown}: ${line} (${target} is in no layer)\n")
        endif()
        continue()
      endif()
      set(target_rank ${rank_of_${target}})
      if(NOT target_rank LESS own_rank)
        string(APPEND failures "${shown}: ${line} (${target} is not below ${folder})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that break the layering:\n${failures}")
endif()
message(STATUS "Every include respects the layers")
