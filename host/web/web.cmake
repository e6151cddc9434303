# The web build, made with emcmake from the libraries of the top-level
# CMakeLists.txt: the show under node (node/holvandrik, for tests) and in a
# browser (site/: index.html, holvandrik.js, holvandrik.wasm and the audio
# output's worklet, holvandrik-audio.js).
set(web_link_options -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432)

# The SSE4.1 paths (the effects', the mixing tables' runs, the triangle
# fill's, the glyphs' and the logos') are built as WebAssembly SIMD
# (platform/cpu.h), for node and the browser alike.
foreach(simd_library holvandrik_video holvandrik_effects holvandrik_objects holvandrik_text)
  target_compile_options(${simd_library} PRIVATE -msimd128 -msse4.1)
endforeach()

# Under node: the real file system for --record, the process's exit status.
add_executable(holvandrik_node host/web/main_node.cpp)
target_link_libraries(holvandrik_node PRIVATE holvandrik_show)
target_link_options(holvandrik_node PRIVATE ${web_link_options} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
set_target_properties(holvandrik_node PROPERTIES OUTPUT_NAME holvandrik RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/node)
configure_file(${CMAKE_SOURCE_DIR}/host/web/node-wrapper.in ${CMAKE_BINARY_DIR}/node/holvandrik
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)

# In a browser: the idle wait yields through Asyncify; the page is ours. The
# crisp scaler's SSE2 paths become WebAssembly SIMD, its line copies bulk
# memory copies.
target_compile_options(holvandrik_host PRIVATE -msimd128 -msse2 -mbulk-memory)
add_library(holvandrik_host_web STATIC host/web/audio.cpp host/web/canvas.cpp)
target_link_libraries(holvandrik_host_web PUBLIC holvandrik_host holvandrik_record holvandrik_sound)
add_executable(holvandrik_web host/web/main_web.cpp)
target_link_libraries(holvandrik_web PRIVATE holvandrik_show holvandrik_host_web)
target_link_options(holvandrik_web PRIVATE ${web_link_options} -sENVIRONMENT=web -sASYNCIFY
  "-sASYNCIFY_IMPORTS=[webSleep,webYield]" -sEXPORTED_FUNCTIONS=_main,_webAudioMix,_webBusyMs,_webCanvasDraw,_webCrispTaps,_webIndexedPicture,_webTakeIndexedOnly,_webShowMark,_webPause,_webQuit,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=callMain -sINVOKE_RUN=0 -sFILESYSTEM=0
  --js-library ${CMAKE_SOURCE_DIR}/host/web/library.js)
set_property(TARGET holvandrik_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/host/web/library.js)
set_target_properties(holvandrik_web PROPERTIES OUTPUT_NAME holvandrik RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
configure_file(${CMAKE_SOURCE_DIR}/host/web/index.html ${CMAKE_BINARY_DIR}/site/index.html COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/host/web/audio-worklet.js ${CMAKE_BINARY_DIR}/site/holvandrik-audio.js COPYONLY)
