# tarnwick_library(name SOURCES ... POSIX_SOURCES ... WIN32_SOURCES ... DEPS ...): the one
# library of a folder under src/. SOURCES are compiled everywhere, POSIX_SOURCES (the
# *_posix.cc twins) on Linux and WIN32_SOURCES (the *_win32.cc twins and Windows-only files)
# for Windows. DEPS names the libraries below it that it may use; tarnwick_check_layering()
# then makes an include of any other folder fail the build.
function(tarnwick_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;POSIX_SOURCES;WIN32_SOURCES;DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(WIN32)
    list(APPEND sources ${ARG_WIN32_SOURCES})
  else()
    list(APPEND sources ${ARG_POSIX_SOURCES})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES TARNWICK_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY TARNWICK_LIBRARIES ${name})
endfunction()

# tarnwick_unit_tests(name SOURCES ... POSIX_SOURCES ... WIN32_SOURCES ... DEPS ...): a
# GoogleTest program run by CTest (label unit). Cross-built for Windows, CTest runs it under
# the emulator (Wine) and lists its tests when the run starts, so the build needs no Wine.
# The emulator has a Wine prefix of its own (the windows preset): listing the tests at start
# would otherwise make the end-to-end tests' prefix before their fixture does, and the unit
# tests would share the registry and the server that those tests set up and change.
function(tarnwick_unit_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;POSIX_SOURCES;WIN32_SOURCES;DEPS" ${ARGN})
  if(NOT TARNWICK_BUILD_TESTS OR NOT TARGET GTest::gtest)
    return()
  endif()
  set(sources ${ARG_SOURCES})
  if(WIN32)
    list(APPEND sources ${ARG_WIN32_SOURCES})
  else()
    list(APPEND sources ${ARG_POSIX_SOURCES})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS unit TIMEOUT 300)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS unit TIMEOUT 300 DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# The folders that library `name` may include: its own and those of every library it links,
# directly or through another.
function(tarnwick_allowed_folders name out)
  set(allowed "")
  set(pending ${name})
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(folder ${lib} TARNWICK_FOLDER)
    if(folder)
      list(APPEND allowed ${folder})
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND pending ${deps})
      endif()
    endif()
  endwhile()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Checks every file of every folder under src/ (tests included) at build time: a quoted
# include of a project folder that the folder's library does not link fails the build.
function(tarnwick_check_layering)
  get_property(libraries GLOBAL PROPERTY TARNWICK_LIBRARIES)
  set(all_folders "")
  foreach(lib IN LISTS libraries)
    get_target_property(folder ${lib} TARNWICK_FOLDER)
    list(APPEND all_folders ${folder})
  endforeach()
  foreach(lib IN LISTS libraries)
    get_target_property(folder ${lib} TARNWICK_FOLDER)
    tarnwick_allowed_folders(${lib} allowed)
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.cc)
    set(stamp ${CMAKE_BINARY_DIR}/layering/${lib}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" "-DALLOWED=${allowed}"
              "-DALL_FOLDERS=${all_folders}" "-DFILES=${files}" -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      COMMENT "Checking the includes of src/${folder}"
      VERBATIM)
    add_custom_target(${lib}_layering DEPENDS ${stamp})
    add_dependencies(${lib} ${lib}_layering)
  endforeach()
endfunction()
