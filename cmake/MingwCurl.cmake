# libcurl (with nghttp2) for the Windows build: static libraries made from Debian's own
# source packages by scripts/build_mingw_curl.sh, once per machine, into build/mingw-deps.
# Defines the imported target CURL::libcurl.
set(TARNWICK_MINGW_DEPS ${PROJECT_SOURCE_DIR}/build/mingw-deps CACHE PATH
    "Where scripts/build_mingw_curl.sh installs libcurl and nghttp2 for mingw")

if(NOT EXISTS ${TARNWICK_MINGW_DEPS}/lib/libcurl.a)
  message(NOTICE "Building libcurl for mingw into ${TARNWICK_MINGW_DEPS} (a few minutes, once)")
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_mingw_curl.sh ${TARNWICK_MINGW_DEPS}
    RESULT_VARIABLE curl_build_status)
  if(NOT curl_build_status EQUAL 0)
    message(FATAL_ERROR "scripts/build_mingw_curl.sh failed (${curl_build_status})")
  endif()
endif()

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${TARNWICK_MINGW_DEPS}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${TARNWICK_MINGW_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB;NGHTTP2_STATICLIB"
  INTERFACE_LINK_LIBRARIES
    "${TARNWICK_MINGW_DEPS}/lib/libnghttp2.a;ws2_32;crypt32;secur32;bcrypt;advapi32;iphlpapi")
