# Installs the build into a fresh folder and checks that every file is where
# a desktop expects it. Run as: cmake -DBINARY_DIR=... -P check_install.cmake
get_filename_component(build_name ${BINARY_DIR} NAME)
set(prefix ${BINARY_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
set(expected
  bin/holvandrik
  bin/s3m-render
  share/man/man6/holvandrik.6
  share/man/man1/s3m-render.1
  share/applications/holvandrik.desktop)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/holvandrik.png)
endforeach()
set(missing "")
foreach(file ${expected})
  if(NOT EXISTS ${prefix}/${file})
    string(APPEND missing " ${file}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(LENGTH installed count)
list(LENGTH expected wanted)
file(REMOVE_RECURSE ${prefix})
if(missing)
  message(FATAL_ERROR "not installed:${missing}")
endif()
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "installed ${count} files, expected ${wanted}: ${installed}")
endif()
message(STATUS "Everything is installed in place")
