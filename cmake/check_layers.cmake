# Checks the layering of the source folders: a file includes only headers of
# its own folder or of the layers below it, and only host/ includes SDL.
# Run as: cmake -DSOURCE_DIR=... -P check_layers.cmake
#
# The layers, lowest first; folders on one line are one layer, which may not
# include each other.
set(layer_0 platform)
set(layer_1 sound)
set(layer_2 record host)
set(layer_3 host/sdl host/web)
set(layer_4 music video tables effects objects text show)

set(folders)
foreach(rank RANGE 4)
  foreach(folder ${layer_${rank}})
    set(rank_of_${folder} ${rank})
    list(APPEND folders ${folder})
  endforeach()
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
      if(line MATCHES "^#include \"(.+)/[^/]+\"")
        set(target ${CMAKE_MATCH_1})
        if(target STREQUAL folder OR NOT DEFINED rank_of_${target})
          continue()
        endif()
        set(target_rank ${rank_of_${target}})
        if(own_rank EQUAL 4 AND target_rank EQUAL 4)
          continue()  # the show's own folders
        endif()
        if(NOT target_rank LESS own_rank)
          string(APPEND failures "${shown}: ${line} (${target} is not below ${folder})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that break the layering:\n${failures}")
endif()
message(STATUS "Every include respects the layers")
