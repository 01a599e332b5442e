#include "transports/http/http_transport.h"

namespace tarnwick {

Result<JsonValue> send_http_request(HttpClient&, std::string_view, std::string_view, JsonValue) {
  return fail("HTTP transport is not available yet");
}

}  // namespace tarnwick
