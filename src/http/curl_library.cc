/*
 * Fills the table of libcurl entry points, runs libcurl's global initialisation through it, and
 * shares that one outcome, table or error, with both public functions.
 */
#include "http/curl_library.h"

#include <cstdlib>

namespace tarnwick {
namespace {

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

const Result<CurlLibrary>& loaded_curl_library() {
  // The initialiser runs once even when threads arrive together, and a failure is kept as well, so
  // a later call does not retry.
  static const Result<CurlLibrary> library = open_curl_library();
  return library;
}

}  // namespace

Result<const CurlLibrary*> load_curl_library() {
  const Result<CurlLibrary>& library = loaded_curl_library();
  if (!library) return fail(library.error());
  return &*library;
}

const CurlLibrary& curl_library() {
  const Result<CurlLibrary>& library = loaded_curl_library();
  if (!library) std::abort();
  return *library;
}

}  // namespace tarnwick
