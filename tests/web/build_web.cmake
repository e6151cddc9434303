# Configures (once) and builds the web build with the asset tools of a
# native build. Run as: cmake -DSOURCE_DIR= -DNATIVE_BUILD= -DWEB_BUILD= -DEMCMAKE= -P build_web.cmake
# emcc parses JavaScript with Debian's acorn, found through NODE_PATH when
# the node on the path is not Debian's own.
set(ENV{NODE_PATH} /usr/share/nodejs)
if(NOT EXISTS ${WEB_BUILD}/CMakeCache.txt)
  execute_process(COMMAND ${EMCMAKE} cmake -S ${SOURCE_DIR} -B ${WEB_BUILD} -DCMAKE_BUILD_TYPE=Release
    -DHOLVANDRIK_NATIVE_BUILD=${NATIVE_BUILD} RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "configuring the web build failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WEB_BUILD} -j 4 RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "building the web build failed")
endif()
