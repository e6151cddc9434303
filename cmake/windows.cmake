# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64.cmake):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DHOLVANDRIK_NATIVE_BUILD=build -DHOLVANDRIK_SDL2_WINDOWS=PREFIX
# (scripts/windows-build makes SDL2 and does this.) The asset makers and the
# icon are those of a native build; SDL2, zlib and the C++ runtime are linked
# into the programs, which need nothing beside them.
set(HOLVANDRIK_NATIVE_BUILD "" CACHE PATH "The native build folder whose tools make the embedded assets")
set(HOLVANDRIK_SDL2_WINDOWS "" CACHE PATH "Where SDL2 for Windows is installed (static library and CMake files)")
if(NOT EXISTS ${HOLVANDRIK_NATIVE_BUILD}/tools/embed/embed)
  message(FATAL_ERROR "The Windows build needs a native build first: set HOLVANDRIK_NATIVE_BUILD")
endif()
foreach(tool embed s3m2image)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${HOLVANDRIK_NATIVE_BUILD}/tools/${tool}/${tool})
endforeach()

find_package(SDL2 REQUIRED CONFIG PATHS ${HOLVANDRIK_SDL2_WINDOWS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
add_link_options(-static)
# UTF-8 names and console text, wide system calls (platform/windows.cpp).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX __USE_MINGW_ANSI_STDIO=1 _FILE_OFFSET_BITS=64)

set(windows_resources ${CMAKE_SOURCE_DIR}/packaging/windows)
configure_file(${windows_resources}/version.h.in ${CMAKE_BINARY_DIR}/windows/version.h @ONLY)
if(NOT EXISTS ${HOLVANDRIK_NATIVE_BUILD}/holvandrik.ico)
  message(FATAL_ERROR "The Windows build takes the icon of the native build: build it first (its icon target)")
endif()

# A program's icon, version information and manifest (UTF-8, high-DPI aware).
function(holvandrik_windows_resources target file description)
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  get_filename_component(HOLVANDRIK_EXE ${file} NAME_WE)
  set(HOLVANDRIK_FILE ${file})
  set(HOLVANDRIK_DESCRIPTION ${description})
  set(HOLVANDRIK_ICON ${HOLVANDRIK_NATIVE_BUILD}/holvandrik.ico)
  set(HOLVANDRIK_MANIFEST ${windows_resources}/holvandrik.manifest)
  set(HOLVANDRIK_VERSION_H ${CMAKE_BINARY_DIR}/windows/version.h)
  configure_file(${windows_resources}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} DIRECTORY ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools/s3m-render APPEND PROPERTY
    OBJECT_DEPENDS ${HOLVANDRIK_MANIFEST} ${HOLVANDRIK_ICON})
endfunction()

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/s3m-render)

# The tests' stand-in for ffmpeg.exe (tests/windows/wine_test.sh).
add_executable(fake-ffmpeg ${CMAKE_SOURCE_DIR}/tests/windows/fake_ffmpeg.cpp)
set_target_properties(fake-ffmpeg PROPERTIES OUTPUT_NAME ffmpeg RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake-ffmpeg)
