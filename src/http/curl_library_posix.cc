#include <dlfcn.h>

#include <cstring>
#include <string>

#include "http/curl_library.h"

namespace tarnwick {
namespace {

// The soname libcurl has had since its current ABI began.
constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  std::memcpy(&slot, &symbol, sizeof slot);
  return true;
}

std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "the dynamic loader gave no reason";
}

}  // namespace

Result<CurlLibrary> open_curl_library() {
  // Never closed: the process uses it until it exits.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(loader_error());
  CurlLibrary curl;
#define TARNWICK_CURL_RESOLVE(name) \
  if (!resolve(library, "curl_" #name, curl.name)) return fail(loader_error());
  TARNWICK_CURL_FUNCTIONS(TARNWICK_CURL_RESOLVE)
#undef TARNWICK_CURL_RESOLVE
  if (const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return fail(curl.easy_strerror(code));
  }
  return curl;
}

}  // namespace tarnwick
