# The web build's tests. The first builds it (an emcmake build in
# HOLVANDRIK_WEB_BUILD with this build's asset tools); the others need it.
set(HOLVANDRIK_WEB_BUILD ${CMAKE_BINARY_DIR}-web CACHE PATH "Where the web build's tests build it")
find_program(EMCMAKE emcmake)
find_program(NODE node)
set(web_skip_code 77)

function(add_web_test name)
  cmake_parse_arguments(ARG "" "NEEDS" "COMMAND" ${ARGN})
  set(missing "")
  foreach(tool ${ARG_NEEDS})
    if(NOT ${tool})
      string(APPEND missing " ${tool}")
    endif()
  endforeach()
  if(missing)
    add_test(NAME ${name} COMMAND sh -c "echo 'skipped, not installed:${missing}'; exit ${web_skip_code}")
  else()
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED web_build)
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${web_skip_code} TIMEOUT 600)
endfunction()

if(EMCMAKE AND NODE)
  add_test(NAME Web.Build COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DNATIVE_BUILD=${CMAKE_BINARY_DIR} -DWEB_BUILD=${HOLVANDRIK_WEB_BUILD} -DEMCMAKE=${EMCMAKE}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/web/build_web.cmake)
  set_tests_properties(Web.Build PROPERTIES FIXTURES_SETUP web_build TIMEOUT 600)
endif()

add_web_test(Web.NodeBuildRecordsTheNativeShow NEEDS EMCMAKE NODE
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/web/node_records_native.sh $<TARGET_FILE:holvandrik>
  ${HOLVANDRIK_WEB_BUILD}/node/holvandrik ${CMAKE_CURRENT_BINARY_DIR}/web-records)
