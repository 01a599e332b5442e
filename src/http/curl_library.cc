#include "http/curl_library.h"

#include <cstdlib>

namespace tarnwick {
namespace {

const Result<CurlLibrary>& loaded_curl_library() {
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
