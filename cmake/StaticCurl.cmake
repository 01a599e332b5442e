# libcurl (with nghttp2) linked statically into the program, made from Debian's own source
# packages by scripts/build_curl.sh once per machine: for Windows into build/mingw-deps (TLS by
# Schannel), for Linux into build/linux-<arch>-deps (TLS by the static OpenSSL libraries of
# Debian's libssl-dev). Defines the imported target CURL::libcurl.
if(WIN32)
  set(curl_target windows-x64)
  set(curl_deps_folder mingw-deps)
else()
  set(curl_target linux-x64)
  set(curl_deps_folder linux-x64-deps)
endif()
set(TARNWICK_CURL_DEPS ${PROJECT_SOURCE_DIR}/build/${curl_deps_folder} CACHE PATH
    "Where scripts/build_curl.sh installs libcurl and nghttp2 for this target")

if(NOT EXISTS ${TARNWICK_CURL_DEPS}/lib/libcurl.a)
  message(NOTICE "Building libcurl for ${curl_target} into ${TARNWICK_CURL_DEPS} (a minute or two, once)")
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_curl.sh ${curl_target} ${TARNWICK_CURL_DEPS}
    RESULT_VARIABLE curl_build_status)
  if(NOT curl_build_status EQUAL 0)
    message(FATAL_ERROR "scripts/build_curl.sh ${curl_target} failed (${curl_build_status})")
  endif()
endif()

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${TARNWICK_CURL_DEPS}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${TARNWICK_CURL_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB;NGHTTP2_STATICLIB")
if(WIN32)
  set_property(TARGET CURL::libcurl PROPERTY INTERFACE_LINK_LIBRARIES
    "${TARNWICK_CURL_DEPS}/lib/libnghttp2.a;ws2_32;crypt32;secur32;bcrypt;advapi32;iphlpapi")
else()
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL 3 REQUIRED)
  set_property(TARGET CURL::libcurl PROPERTY INTERFACE_LINK_LIBRARIES
    "${TARNWICK_CURL_DEPS}/lib/libnghttp2.a;OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
endif()
