# The end-to-end tests of tarnwick.exe under Wine (label wine). One Wine prefix and one
# wineserver serve the whole run: the fixture test wine.prefix makes them first and
# wine.stop ends the server last. Modules that change the prefix's registry run alone.
find_program(TARNWICK_WINE wine REQUIRED)
find_program(TARNWICK_WINESERVER wineserver REQUIRED)
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(wine_environment "WINEPREFIX=${wine_prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

add_executable(wine_helper wine/wine_helper.cc)
target_link_libraries(wine_helper PRIVATE shell32 crypt32)

add_test(NAME wine.prefix COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/start_prefix.sh ${wine_prefix})
set_tests_properties(wine.prefix PROPERTIES
  LABELS wine FIXTURES_SETUP wine TIMEOUT 600 ENVIRONMENT "${wine_environment}")
add_test(NAME wine.stop COMMAND ${TARNWICK_WINESERVER} -k)
set_tests_properties(wine.stop PROPERTIES
  LABELS wine FIXTURES_CLEANUP wine ENVIRONMENT "${wine_environment}")

# tarnwick_wine_test(module [RUN_SERIAL]): tests/e2e/<module>.py against wine tarnwick.exe.
function(tarnwick_wine_test module)
  add_test(NAME wine.${module}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(wine.${module} PROPERTIES
    LABELS wine
    FIXTURES_REQUIRED wine
    TIMEOUT 1200
    ENVIRONMENT "TARNWICK_BIN=$<TARGET_FILE:tarnwick>;TARNWICK_RUNNER=${TARNWICK_WINE};TARNWICK_WINE_HELPER=$<TARGET_FILE:wine_helper>;TARNWICK_WIN32_FIXTURES=$<TARGET_FILE_DIR:win32_stdio_server>;PYTHONDONTWRITEBYTECODE=1;${wine_environment}")
  if(ARGN STREQUAL "RUN_SERIAL")
    set_tests_properties(wine.${module} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

tarnwick_wine_test(test_cli)
tarnwick_wine_test(test_startup)
tarnwick_wine_test(test_loop)
tarnwick_wine_test(test_http)
tarnwick_wine_test(test_http_session)
tarnwick_wine_test(test_http_server_requests)
tarnwick_wine_test(test_http_headers)
tarnwick_wine_test(test_http_era)
tarnwick_wine_test(test_url)
tarnwick_wine_test(test_limits)
tarnwick_wine_test(test_cancel)
tarnwick_wine_test(test_windows)
tarnwick_wine_test(test_windows_stdio)
tarnwick_wine_test(test_windows_pipe)
tarnwick_wine_test(test_windows_registry RUN_SERIAL)
