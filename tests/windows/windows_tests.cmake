# The Windows build's tests. The first builds it (scripts/windows-build, into
# HOLVANDRIK_WINDOWS_BUILD with this build's asset tools) and makes a Wine
# prefix there; the others run its programs under Wine against this build's.
# Skipped where mingw-w64 or Wine is missing.
set(HOLVANDRIK_WINDOWS_BUILD ${CMAKE_BINARY_DIR}-win CACHE PATH "Where the Windows build's tests build it")
find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
set(windows_skip_code 77)
set(wine_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_test.sh)
if(MINGW_CXX)
  add_test(NAME Windows.Build COMMAND sh -c
    "'${CMAKE_SOURCE_DIR}/scripts/windows-build' '${CMAKE_BINARY_DIR}' '${HOLVANDRIK_WINDOWS_BUILD}' && sh '${wine_test}' prefix '${CMAKE_BINARY_DIR}' '${HOLVANDRIK_WINDOWS_BUILD}' x '${CMAKE_CURRENT_BINARY_DIR}/wine-prefix'; status=$?; [ $status = ${windows_skip_code} ] && exit 0; exit $status")
  set_tests_properties(Windows.Build PROPERTIES FIXTURES_SETUP windows_build TIMEOUT 900 PROCESSORS 4)
endif()
foreach(case headless records names s3m-render video window)
  set(name Windows.Wine.${case})
  if(MINGW_CXX)
    add_test(NAME ${name} COMMAND sh ${wine_test} ${case} ${CMAKE_BINARY_DIR} ${HOLVANDRIK_WINDOWS_BUILD}
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/wine-${case})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED windows_build)
  else()
    add_test(NAME ${name} COMMAND sh -c "echo 'skipped, not installed: g++-mingw-w64-x86-64-posix'; exit ${windows_skip_code}")
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${windows_skip_code} TIMEOUT 300)
endforeach()
