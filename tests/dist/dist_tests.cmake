# The downloads of make dist (scripts/make-dist): made twice from the web and
# Windows builds of the tests above, and compared; what each holds; the
# Debian package installed into a clean Debian made by debootstrap. Only in a
# git checkout (the source archive is the commit), and only where the web and
# Windows builds are made.
set(dist_test ${CMAKE_CURRENT_SOURCE_DIR}/dist/dist_test.sh)
set(dist_out ${CMAKE_CURRENT_BINARY_DIR}/dist-test)
if(EXISTS ${CMAKE_SOURCE_DIR}/.git AND TEST Web.Build AND TEST Windows.Build)
  add_test(NAME Dist.ArchivesAreReproducibleAndHoldWhatTheyShould COMMAND sh ${dist_test} archives
    ${CMAKE_BINARY_DIR} ${HOLVANDRIK_WEB_BUILD} ${HOLVANDRIK_WINDOWS_BUILD} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures
    ${dist_out}/archives)
  set_tests_properties(Dist.ArchivesAreReproducibleAndHoldWhatTheyShould PROPERTIES
    FIXTURES_REQUIRED "web_build;windows_build" FIXTURES_SETUP dist_archives TIMEOUT 300)
  add_test(NAME Dist.DebianPackageInstallsAndPlays COMMAND sh ${dist_test} install
    ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures ${dist_out}/archives/a ${dist_out}/install)
  set_tests_properties(Dist.DebianPackageInstallsAndPlays PROPERTIES
    FIXTURES_REQUIRED dist_archives SKIP_RETURN_CODE 77 TIMEOUT 900)
else()
  add_test(NAME Dist.ArchivesAreReproducibleAndHoldWhatTheyShould COMMAND sh -c
    "echo 'skipped: needs a git checkout, and the web and Windows builds (emscripten, mingw-w64)'; exit 77")
  set_tests_properties(Dist.ArchivesAreReproducibleAndHoldWhatTheyShould PROPERTIES SKIP_RETURN_CODE 77)
endif()
