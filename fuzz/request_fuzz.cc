// Reads arbitrary text as a request. A request that reads must serialize to text that
// reads back to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jsonrpc/json_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = tarnwick::parse_request(text);
  if (!request) {
    if (request.error().column > size) std::abort();
    return 0;
  }
  const std::string written = tarnwick::serialize_request(*request);
  const auto reread = tarnwick::parse_request(written);
  if (!reread) std::abort();
  if (reread->jsonrpc != request->jsonrpc || reread->id != request->id ||
      reread->method != request->method || reread->params != request->params) {
    std::abort();
  }
  return 0;
}
