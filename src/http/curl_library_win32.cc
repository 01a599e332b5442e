#include "http/curl_library.h"

namespace tarnwick {

// libcurl is linked into the program: the table points at its functions directly.
Result<CurlLibrary> open_curl_library() {
  CurlLibrary curl;
#define TARNWICK_CURL_LINKED(name) curl.name = &::curl_##name;
  TARNWICK_CURL_FUNCTIONS(TARNWICK_CURL_LINKED)
#undef TARNWICK_CURL_LINKED
  if (const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return fail(curl.easy_strerror(code));
  }
  return curl;
}

}  // namespace tarnwick
