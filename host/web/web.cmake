# The web build, made with emcmake from the libraries of the top-level
# CMakeLists.txt: the show under node (node/holvandrik, for tests) and in a
# browser (site/: index.html, holvandrik.js, holvandrik.wasm).
set(web_link_options -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432)

# Under node: the real file system for --record, the process's exit status.
add_executable(holvandrik_node show/main_node.cpp)
target_link_libraries(holvandrik_node PRIVATE holvandrik_show)
target_link_options(holvandrik_node PRIVATE ${web_link_options} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
set_target_properties(holvandrik_node PROPERTIES OUTPUT_NAME holvandrik RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/node)
configure_file(${CMAKE_SOURCE_DIR}/host/web/node-wrapper.in ${CMAKE_BINARY_DIR}/node/holvandrik
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
