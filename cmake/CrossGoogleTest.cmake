# GoogleTest for a cross build's unit tests (mingw for Windows, aarch64 for Linux on Arm), built
# with the cross compiler from the sources Debian's googletest package installs
# (/usr/src/googletest). The tests run under Wine or qemu-user through
# CMAKE_CROSSCOMPILING_EMULATOR, which the windows and linux-arm64 presets set.
set(TARNWICK_GOOGLETEST_SOURCE /usr/src/googletest)
if(NOT EXISTS ${TARNWICK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  if(TARNWICK_REQUIRE_TEST_TOOLS)
    message(FATAL_ERROR "No GoogleTest sources in ${TARNWICK_GOOGLETEST_SOURCE} (Debian's googletest)")
  endif()
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARNWICK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its own sources are built without the project's warnings-as-errors.
foreach(target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
endforeach()
