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

/// libcurl's entry points. On POSIX systems they are looked up in the shared library at run
/// time: linked the usual way, libcurl and its thirty-odd dependencies would be mapped and
/// relocated before main runs, tens of milliseconds before the first answer even in runs
/// that never use HTTP. Loaded like this, the cost falls on whichever thread creates the
/// HTTP client. On Windows libcurl is linked into the program and needs only system DLLs.
struct CurlLibrary {
#define TARNWICK_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  TARNWICK_CURL_FUNCTIONS(TARNWICK_CURL_MEMBER)
#undef TARNWICK_CURL_MEMBER
};

/// Opens libcurl (loaded from the shared library on POSIX systems; on Windows linked into
/// the program) and initialises it. load_curl_library calls it once.
[[nodiscard]] Result<CurlLibrary> open_curl_library();

/// Loads libcurl and initialises it, once per process; later calls give the same outcome.
/// Fails with the loader's message (for instance when libcurl.so.4 is missing).
[[nodiscard]] Result<const CurlLibrary*> load_curl_library();

/// The library `load_curl_library` loaded. Only for code that runs after it succeeded.
[[nodiscard]] const CurlLibrary& curl_library();

}  // namespace tarnwick
