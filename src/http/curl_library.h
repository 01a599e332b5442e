#pragma once

#include <curl/curl.h>

#include "base/proxy_error.h"

namespace tarnwick {

// The libcurl functions the HTTP client calls.
#define TARNWICK_CURL_FUNCTIONS(X) \
  X(global_init)                   \
  X(easy_init)                     \
  X(easy_cleanup)                  \
  X(easy_setopt)                   \
  X(easy_perform)                  \
  X(easy_getinfo)                  \
  X(easy_strerror)                 \
  X(slist_append)                  \
  X(slist_free_all)

/// libcurl's entry points. libcurl (with OpenSSL on Linux, Schannel on Windows) is linked
/// into the program, so it runs the same everywhere whatever libcurl a system has or lacks;
/// its initialisation, the TLS library's included, is left to whichever thread creates the
/// HTTP client.
struct CurlLibrary {
#define TARNWICK_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  TARNWICK_CURL_FUNCTIONS(TARNWICK_CURL_MEMBER)
#undef TARNWICK_CURL_MEMBER
};

/// Initialises libcurl, once per process; later calls give the same outcome. Fails with
/// libcurl's message.
[[nodiscard]] Result<const CurlLibrary*> load_curl_library();

/// The library `load_curl_library` initialised. Only for code that runs after it succeeded.
[[nodiscard]] const CurlLibrary& curl_library();

}  // namespace tarnwick
