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

# The page in headless Chromium, driven by puppeteer-core (installed from
# tests/web/package-lock.json into this build by npm).
find_program(NPM npm)
if(EXISTS /usr/bin/chromium)
  set(CHROMIUM /usr/bin/chromium)
endif()
set(web_npm ${CMAKE_CURRENT_BINARY_DIR}/web-npm)
if(NPM AND NODE)
  add_test(NAME Web.BrowserDriver COMMAND sh -c
    "mkdir -p '${web_npm}' && cp '${CMAKE_CURRENT_SOURCE_DIR}/web/package.json' '${CMAKE_CURRENT_SOURCE_DIR}/web/package-lock.json' '${web_npm}/' && cd '${web_npm}' && { [ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund; }")
  set_tests_properties(Web.BrowserDriver PROPERTIES FIXTURES_SETUP web_driver TIMEOUT 300)
endif()
# Each case runs a headless Chromium for up to half a minute of the live show.
foreach(case startup clock frames part key again hidden scriptprocessor resize badpart sound errors pacing controls touchcontrols)
  add_web_test(Web.Browser.${case} NEEDS EMCMAKE NODE NPM CHROMIUM
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${web_npm}/node_modules
    ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/browser_test.js ${case} ${HOLVANDRIK_WEB_BUILD}/site $<TARGET_FILE:holvandrik>)
  if(NPM AND NODE AND CHROMIUM AND EMCMAKE)
    set_tests_properties(Web.Browser.${case} PROPERTIES FIXTURES_REQUIRED "web_build;web_driver" TIMEOUT 120
      PROCESSORS 2)
  endif()
  # The pacing of the pictures is measured in real time, on a machine that
  # nothing else loads.
  if(case STREQUAL "pacing" AND TEST Web.Browser.pacing)
    set_tests_properties(Web.Browser.pacing PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
